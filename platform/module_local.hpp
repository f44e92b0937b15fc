// Marks a declaration of the add-on's own global as local to the module that defines it, so that
// code in the same library reaches it directly instead of through the offset table.
//
// In an ELF shared object the compiler treats an extern declaration as possibly defined in another
// library (whatever -fvisibility says, which applies to definitions only) and loads its address
// from the offset table: one more load at each use, in handlers that run tens of thousands of
// times a frame. The Windows DLL reaches its globals directly already; there the mark is empty.
// Pitfall: a global so marked must be defined in the same module as every user (the add-on's
// static library, linked whole into the module or into a test).
#pragma once

#if defined(__ELF__)
#define SUNWEFT_MODULE_LOCAL __attribute__((visibility("hidden")))
#else
#define SUNWEFT_MODULE_LOCAL
#endif
