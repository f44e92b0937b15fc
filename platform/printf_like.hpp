// printf-style argument checking for the project's own formatting functions.
//
// On MinGW the plain "printf" archetype checks msvcrt's dialect, but the Windows build formats
// with the C99 one (__USE_MINGW_ANSI_STDIO), which gnu_printf names.
#pragma once

#if defined(__MINGW32__)
#define SUNWEFT_PRINTF_LIKE(fmt, first) __attribute__((format(gnu_printf, fmt, first)))
#else
#define SUNWEFT_PRINTF_LIKE(fmt, first) __attribute__((format(printf, fmt, first)))
#endif
