// A reader of SPIR-V modules for the GPU cost model: the words of the binary format (public, in
// the SPIR-V format's published tables) grouped into instructions, the module's types, constants,
// variables and decorations, and its functions as basic blocks with their structured-control-flow
// instructions (OpLoopMerge, OpSelectionMerge) and the source line (OpLine) each instruction
// comes from.
//
// Contract:
// - read_module never throws; a module it cannot read gives false and the reason.
// - Lines are those of the module's OpLine instructions (present when the compiler was asked for
//   debug information); an instruction after OpNoLine, or with none before it in its block, has
//   line 0 (an OpLine holds until the end of its block).
// - Only what the cost model asks about is kept: names, the GLSL.std.450 import, entry points,
//   types, scalar constants, variables with their storage class and binding, and the functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace gpucost {

// The opcodes (and GLSL.std.450 instruction numbers) the model reads, by their SPIR-V names.
namespace op {
inline constexpr uint16_t Undef = 1, SourceContinued = 2, Source = 3, SourceExtension = 4, Name = 5, MemberName = 6,
                          String = 7, Line = 8, Extension = 10, ExtInstImport = 11, ExtInst = 12, MemoryModel = 14,
                          EntryPoint = 15, ExecutionMode = 16, Capability = 17, TypeVoid = 19, TypeBool = 20,
                          TypeInt = 21, TypeFloat = 22, TypeVector = 23, TypeMatrix = 24, TypeImage = 25,
                          TypeSampler = 26, TypeSampledImage = 27, TypeArray = 28, TypeRuntimeArray = 29,
                          TypeStruct = 30, TypePointer = 32, TypeFunction = 33, TypeForwardPointer = 39,
                          ConstantTrue = 41, ConstantFalse = 42, Constant = 43, ConstantComposite = 44,
                          ConstantNull = 46, Function = 54, FunctionParameter = 55, FunctionEnd = 56, FunctionCall = 57,
                          Variable = 59, Load = 61, Store = 62, CopyMemory = 63, AccessChain = 65,
                          InBoundsAccessChain = 66, Decorate = 71, MemberDecorate = 72, DecorationGroup = 73,
                          GroupDecorate = 74, GroupMemberDecorate = 75, VectorShuffle = 79, CompositeConstruct = 80,
                          CompositeExtract = 81, CompositeInsert = 82, CopyObject = 83, SampledImage = 86,
                          ImageSampleImplicitLod = 87, ImageSampleProjDrefExplicitLod = 94, ImageFetch = 95,
                          ImageGather = 96, ImageDrefGather = 97, ImageRead = 98, ImageWrite = 99, Image = 100,
                          ImageQuerySizeLod = 103, ImageQuerySize = 104, ImageQueryLevels = 106, ConvertFToU = 109,
                          ConvertFToS = 110, ConvertSToF = 111, ConvertUToF = 112, UConvert = 113, SConvert = 114,
                          FConvert = 115, Bitcast = 124, SNegate = 126, FNegate = 127, IAdd = 128, FAdd = 129,
                          ISub = 130, FSub = 131, IMul = 132, FMul = 133, UDiv = 134, SDiv = 135, FDiv = 136,
                          UMod = 137, SRem = 138, SMod = 139, FRem = 140, FMod = 141, VectorTimesScalar = 142,
                          MatrixTimesScalar = 143, VectorTimesMatrix = 144, MatrixTimesVector = 145,
                          MatrixTimesMatrix = 146, Dot = 148, Any = 154, All = 155, IsNan = 156, IsInf = 157,
                          LogicalEqual = 164, LogicalNotEqual = 165, LogicalOr = 166, LogicalAnd = 167,
                          LogicalNot = 168, Select = 169, IEqual = 170, INotEqual = 171, UGreaterThan = 172,
                          SGreaterThan = 173, UGreaterThanEqual = 174, SGreaterThanEqual = 175, ULessThan = 176,
                          SLessThan = 177, ULessThanEqual = 178, SLessThanEqual = 179, FOrdEqual = 180,
                          FOrdLessThan = 184, FUnordGreaterThanEqual = 191, ShiftRightLogical = 194,
                          ShiftRightArithmetic = 195, ShiftLeftLogical = 196, BitwiseOr = 197, BitwiseXor = 198,
                          BitwiseAnd = 199, Not = 200, BitFieldInsert = 201, BitFieldSExtract = 202,
                          BitFieldUExtract = 203, BitReverse = 204, BitCount = 205, ControlBarrier = 224,
                          MemoryBarrier = 225, AtomicLoad = 227, AtomicStore = 228, AtomicExchange = 229,
                          AtomicXor = 242, Phi = 245, LoopMerge = 246, SelectionMerge = 247, Label = 248, Branch = 249,
                          BranchConditional = 250, Switch = 251, Kill = 252, Return = 253, ReturnValue = 254,
                          Unreachable = 255, NoLine = 317, ModuleProcessed = 330, ExecutionModeId = 331,
                          TerminateInvocation = 4416;
}  // namespace op

namespace glsl {
inline constexpr uint32_t Round = 1, RoundEven = 2, Trunc = 3, FAbs = 4, SAbs = 5, FSign = 6, SSign = 7, Floor = 8,
                          Ceil = 9, Fract = 10, Sin = 13, Cos = 14, Tan = 15, Asin = 16, Acos = 17, Atan = 18,
                          Atan2 = 25, Pow = 26, Exp = 27, Log = 28, Exp2 = 29, Log2 = 30, Sqrt = 31, InverseSqrt = 32,
                          FMin = 37, UMin = 38, SMin = 39, FMax = 40, UMax = 41, SMax = 42, FClamp = 43, UClamp = 44,
                          SClamp = 45, FMix = 46, Step = 48, SmoothStep = 49, Fma = 50, Ldexp = 53, Length = 66,
                          Distance = 67, Cross = 68, Normalize = 69, Reflect = 71, FindILsb = 73, FindSMsb = 74,
                          FindUMsb = 75, NMin = 79, NMax = 80, NClamp = 81;
}  // namespace glsl

// SPIR-V storage classes.
namespace storage {
inline constexpr uint32_t UniformConstant = 0, Input = 1, Uniform = 2, Output = 3, Workgroup = 4, Private = 6,
                          Function = 7, PushConstant = 9, Image = 11, StorageBuffer = 12;
}  // namespace storage

struct Instruction {
  uint16_t opcode = 0;             // op::
  uint32_t type = 0;               // result type id, 0 when it has none
  uint32_t result = 0;             // result id, 0 when it has none
  std::vector<uint32_t> operands;  // the words after the result type and id
  uint32_t line = 0;               // source line (OpLine), 0 none
};

struct Type {
  uint16_t opcode = 0;            // OpTypeFloat, OpTypeVector, OpTypePointer, ...
  uint32_t components = 1;        // a vector's count, a matrix's columns times rows, else 1
  uint32_t element = 0;           // a vector's, array's or matrix column's element; a pointer's pointee
  uint32_t storage = 0;           // a pointer's storage class
  uint32_t width = 0;             // an int's or float's bits
  std::vector<uint32_t> members;  // a struct's member types
};

struct Variable {
  uint32_t type = 0;     // its pointer type
  uint32_t storage = 0;  // its storage class
  int32_t binding = -1;  // its Binding decoration, -1 none
};

struct Block {
  uint32_t label = 0;             // its OpLabel's id
  std::vector<Instruction> body;  // without the merge and the terminator
  Instruction merge;              // OpLoopMerge or OpSelectionMerge; opcode 0 when none
  Instruction terminator;         // OpBranch, OpBranchConditional, OpSwitch, OpReturn, ...
};

struct Function {
  uint32_t id = 0;                   // its OpFunction's result id
  std::vector<Block> blocks;         // in the module's order; the first is the entry
  std::map<uint32_t, size_t> index;  // label -> position in blocks
};

struct Module {
  uint32_t glsl_std = 0;                                 // the GLSL.std.450 import's id, 0 none
  std::map<uint32_t, std::string> names;                 // OpName
  std::map<std::string, uint32_t> entries;               // entry point name -> its function's id
  std::map<uint32_t, Type> types;                        // by id
  std::map<uint32_t, uint64_t> constants;                // scalar constants: their bits (booleans 0 or 1)
  std::map<uint32_t, uint32_t> constant_types;           // and their types
  std::map<uint32_t, std::vector<uint32_t>> composites;  // composite constants: their constituents
  std::map<uint32_t, Variable> variables;                // module-scope and function-scope variables
  std::map<uint32_t, uint32_t> decorations;              // id -> bit mask of the decorations below
  std::map<uint32_t, uint32_t> builtins;                 // id -> its BuiltIn decoration's value
  std::map<uint32_t, Function> functions;                // by id
  std::map<uint32_t, const Instruction*> defs;           // result id -> its instruction inside a function
};

// Decorations kept in Module::decorations.
namespace decoration {
inline constexpr uint32_t block = 1u << 0;           // Block: a constant buffer's struct
inline constexpr uint32_t buffer_block = 1u << 1;    // BufferBlock: a storage buffer's struct
inline constexpr uint32_t no_contraction = 1u << 2;  // NoContraction: HLSL's precise, never fused
}  // namespace decoration

// BuiltIn values of the ids a compute shader reads.
namespace builtin {
inline constexpr uint32_t NumWorkgroups = 24, WorkgroupSize = 25, WorkgroupId = 26, LocalInvocationId = 27,
                          GlobalInvocationId = 28, LocalInvocationIndex = 29;
}  // namespace builtin

bool read_module(const std::vector<uint32_t>& words, Module* module, std::string* error);

// The opcodes of a module's instructions with how often each occurs, leaving out the debug ones
// (OpSource, OpLine, OpName, OpString, ...): two compiles of one program with and without debug
// information give the same counts when their code is the same.
std::map<uint16_t, uint32_t> code_opcode_counts(const std::vector<uint32_t>& words);

}  // namespace gpucost
