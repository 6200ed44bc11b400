// The on-disk records of the minidump format that the crash writer emits, for an
// x86-64 Linux process. Little-endian, packed as the format lays them out.
#pragma once

#include <cstdint>

namespace quillon::minidump {

constexpr uint32_t kSignature = 0x504d444d;  // "MDMP"
constexpr uint32_t kVersion = 0xa793;

// The writer puts one stream of each of these eight types in every dump.
enum StreamType : uint32_t {
  kThreadListStream = 3,
  kModuleListStream = 4,
  kMemoryListStream = 5,
  kExceptionStream = 6,
  kSystemInfoStream = 7,
  kMiscInfoStream = 15,
  kMemoryInfoListStream = 16,
  kLinuxMapsStream = 0x47670009,  // the text of /proc/<pid>/maps
};

constexpr uint16_t kArchitectureAmd64 = 9;
constexpr uint32_t kPlatformLinux = 0x8201;
constexpr uint32_t kContextAmd64 = 0x00100000;
// Each flag is the AMD64 base bit plus one register-group bit. fillContext sets control, integer
// and segments, and adds floating point only when it copied the FXSAVE area.
constexpr uint32_t kContextControl = kContextAmd64 | 0x1;
constexpr uint32_t kContextInteger = kContextAmd64 | 0x2;
constexpr uint32_t kContextSegments = kContextAmd64 | 0x4;
constexpr uint32_t kContextFloatingPoint = kContextAmd64 | 0x8;
constexpr uint32_t kCvSignatureElfBuildId = 0x4270454c;  // "LEpB"
// A flags1 bit saying that MiscInfo::processId holds a value.
constexpr uint32_t kMiscInfoProcessId = 0x1;

// Memory info: state, type and protection values.
constexpr uint32_t kMemCommit = 0x1000;
constexpr uint32_t kMemPrivate = 0x20000;
constexpr uint32_t kMemMapped = 0x40000;
constexpr uint32_t kMemImage = 0x1000000;
// protectionOf in the writer picks exactly one of these page values per region.
constexpr uint32_t kPageNoAccess = 0x01;
constexpr uint32_t kPageReadOnly = 0x02;
constexpr uint32_t kPageReadWrite = 0x04;
constexpr uint32_t kPageWriteCopy = 0x08;
constexpr uint32_t kPageExecute = 0x10;
constexpr uint32_t kPageExecuteRead = 0x20;
constexpr uint32_t kPageExecuteReadWrite = 0x40;
constexpr uint32_t kPageExecuteWriteCopy = 0x80;

#pragma pack(push, 4)

// Packing to 4 bytes keeps 64-bit fields at the 4-byte-aligned offsets the format uses instead of
// padding them to 8. Module, for one, has reserved0 at offset 92 rather than 96 and ends at 108
// bytes. A LocationDescriptor gives a record's byte size and its RVA, the offset from the start of
// the file.
struct LocationDescriptor {
  uint32_t dataSize;
  uint32_t rva;
};

// A range of the dumped process's memory and where its saved bytes lie in the file.
struct MemoryDescriptor {
  uint64_t startOfMemoryRange;
  LocationDescriptor memory;
};

// Sits at offset 0; streamDirectoryRva points at numberOfStreams Directory entries.
struct Header {
  uint32_t signature;
  uint32_t version;
  uint32_t numberOfStreams;
  uint32_t streamDirectoryRva;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint64_t flags;
};

struct Directory {
  uint32_t streamType;
  LocationDescriptor location;
};

struct SystemInfo {
  uint16_t processorArchitecture;
  uint16_t processorLevel;
  uint16_t processorRevision;
  uint8_t numberOfProcessors;
  uint8_t productType;
  uint32_t majorVersion;
  uint32_t minorVersion;
  uint32_t buildNumber;
  uint32_t platformId;
  // Points at a string record: a byte length, UTF-16 units and a zero unit. The writer leaves that
  // string empty.
  uint32_t csdVersionRva;
  uint16_t suiteMask;
  uint16_t reserved2;
  // cpuid leaf 0's ebx, edx and ecx, in that order.
  uint32_t vendorId[3];
  uint32_t versionInformation;
  uint32_t featureInformation;
  uint32_t amdExtendedCpuFeatures;
};

struct ExceptionRecord {
  uint32_t exceptionCode;   // the signal number
  uint32_t exceptionFlags;  // the signal's si_code
  uint64_t exceptionRecord;
  uint64_t exceptionAddress;  // si_addr
  uint32_t numberParameters;
  uint32_t unusedAlignment;
  uint64_t exceptionInformation[15];
};

// threadContext locates a ContextAmd64 record elsewhere in the file.
struct ExceptionStream {
  uint32_t threadId;
  uint32_t alignment;
  ExceptionRecord exceptionRecord;
  LocationDescriptor threadContext;
};

// stack describes the saved stack bytes, and threadContext points at the thread's ContextAmd64.
struct Thread {
  uint32_t threadId;
  uint32_t suspendCount;
  uint32_t priorityClass;
  uint32_t priority;
  uint64_t teb;
  MemoryDescriptor stack;
  LocationDescriptor threadContext;
};

// Thirteen 32-bit words, which the writer leaves zero.
struct FixedFileInfo {
  uint32_t fields[13];
};

struct Module {
  uint64_t baseOfImage;
  uint32_t sizeOfImage;
  uint32_t checkSum;
  uint32_t timeDateStamp;
  uint32_t moduleNameRva;
  FixedFileInfo versionInfo;
  // cvRecord locates a 4-byte kCvSignatureElfBuildId followed by the build id bytes.
  LocationDescriptor cvRecord;
  LocationDescriptor miscRecord;
  uint64_t reserved0;
  uint64_t reserved1;
};

// Precedes the entries of a memory info list and gives the header and entry sizes, 16 and 48 here.
struct MemoryInfoListHeader {
  uint32_t sizeOfHeader;
  uint32_t sizeOfEntry;
  uint64_t numberOfEntries;
};

struct MemoryInfo {
  uint64_t baseAddress;
  uint64_t allocationBase;
  uint32_t allocationProtect;
  // The alignment fields are padding only.
  uint32_t alignment1;
  uint64_t regionSize;
  uint32_t state;
  uint32_t protect;
  uint32_t type;
  uint32_t alignment2;
};

struct MiscInfo {
  uint32_t sizeOfInfo;
  uint32_t flags1;
  uint32_t processId;
  uint32_t processCreateTime;
  uint32_t processUserTime;
  uint32_t processKernelTime;
};

struct Uint128 {
  uint64_t low;
  uint64_t high;
};

// The x86-64 thread context.
struct ContextAmd64 {
  // p1Home to p6Home, the debug registers and every field after floatSave are left zero by the
  // writer.
  uint64_t p1Home, p2Home, p3Home, p4Home, p5Home, p6Home;
  uint32_t contextFlags;
  uint32_t mxCsr;
  uint16_t cs, ds, es, fs, gs, ss;
  uint32_t eflags;
  uint64_t dr0, dr1, dr2, dr3, dr6, dr7;
  uint64_t rax, rcx, rdx, rbx, rsp, rbp, rsi, rdi;
  uint64_t r8, r9, r10, r11, r12, r13, r14, r15;
  uint64_t rip;
  uint8_t floatSave[512];  // the FXSAVE area
  Uint128 vectorRegister[26];
  uint64_t vectorControl;
  uint64_t debugControl;
  uint64_t lastBranchToRip;
  uint64_t lastBranchFromRip;
  uint64_t lastExceptionToRip;
  uint64_t lastExceptionFromRip;
};

#pragma pack(pop)

// The asserts pin each record to its on-disk size, so a change of packing or field fails to
// compile. ContextAmd64 adds up as 48 home bytes, 8 of flags and MXCSR, 12 of segments, 4 of
// eflags, 48 of debug registers, 136 of integer registers and rip, 512 of FXSAVE, 416 of vector
// registers and 48 trailing, which makes 1232.
static_assert(sizeof(Header) == 32);
static_assert(sizeof(Directory) == 12);
static_assert(sizeof(SystemInfo) == 56);
static_assert(sizeof(ExceptionStream) == 168);
static_assert(sizeof(Thread) == 48);
static_assert(sizeof(Module) == 108);
static_assert(sizeof(MemoryInfo) == 48);
static_assert(sizeof(MiscInfo) == 24);
static_assert(sizeof(ContextAmd64) == 1232);

}  // namespace quillon::minidump
