/*
 * Writes a minidump of the crashing process to an open file descriptor, working from fixed-size
 * static buffers. writeMinidump first reads /proc/self/maps, splits it into regions and groups
 * file mappings into modules with their GNU build ids; later steps refer back into these globals.
 * It then writes the header and a zeroed stream directory, and appends the eight streams one after
 * another through Output, whose running offset supplies every RVA. At the end it seeks back to
 * write the real directory. collectMinidumpSystemFacts gathers the kernel release and cpuid values
 * that writeMinidump takes as a separate argument.
 */
#include "platform/MinidumpWriter.h"

#include "platform/MinidumpFormat.h"

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <cpuid.h>
#include <elf.h>
#include <fcntl.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace quillon {

namespace md = minidump;

namespace {

// Limits of the static buffers; a process beyond them is dumped in part.
constexpr size_t kMapsTextMax = 4 << 20;
constexpr size_t kRegionsMax = 16384;
constexpr size_t kModulesMax = 2048;
constexpr size_t kBuildIdMax = 64;
constexpr size_t kNameUnitsMax = 4096;
// The saved stack is capped at 1 MiB. kRedZone is the 128 bytes below rsp that the x86-64 System V
// ABI lets a function use without moving rsp, so they are saved too.
constexpr uint64_t kStackMax = 1 << 20;
constexpr uint64_t kRedZone = 128;

// One parsed line of /proc/self/maps. Its path is not copied but kept as an offset and length into
// mapsText, and is empty for anonymous mappings.
struct Region {
  uint64_t start, end, offset, inode;
  bool read, write, exec, shared;
  uint32_t pathStart, pathLength;  // in mapsText
};

// A module's address range, its path (again into mapsText) and its build id, with buildIdLength 0
// when none was found.
struct ModuleEntry {
  uint64_t base, end;
  uint32_t pathStart, pathLength;
  uint8_t buildId[kBuildIdMax];
  uint32_t buildIdLength;
};

// Filled in order by readMaps, parseRegions and collectModules at the start of writeMinidump. The
// helpers below all read these globals, so only one dump can be in progress at a time.
char mapsText[kMapsTextMax];
size_t mapsLength;
Region regions[kRegionsMax];
size_t regionCount;
ModuleEntry modules[kModulesMax];
size_t moduleCount;
uint16_t nameUnits[kNameUnitsMax];
// Source of the bytes for alignment, failed writes and unreadable memory.
const uint8_t zeros[4096] = {};

// Sequential output that keeps its offset even when a write fails.
struct Output {
  int fd;
  // offset is the file's logical length and the base of every RVA. It moves on by the requested
  // size whatever the write did, and ok turns false on a failure.
  uint32_t offset = 0;
  bool ok = true;

  void raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    size_t done = 0;
    while (done < size) {
      const ssize_t n = ::write(fd, bytes + done, size - done);
      // Retries a write that a signal interrupted, and goes on after partial writes.
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    if (done < size) {
      ok = false;
      // Zeros fill what was not written, so the file position catches up with offset again.
      padFrom(done, size);
    }
    offset += static_cast<uint32_t>(size);
  }

  // Memory of the process that may have gone unreadable: the kernel reports EFAULT
  // instead of faulting, and the missing part is written as zeros.
  void memory(uint64_t address, uint64_t size) {
    uint64_t done = 0;
    while (done < size) {
      // Writes straight from the process's address space. For 8192 bytes of which only the first
      // 4096 are mapped, the next write fails and padFrom adds 4096 zeros, leaving ok untouched.
      const ssize_t n = ::write(fd, reinterpret_cast<const void*>(address + done), size - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<uint64_t>(n);
    }
    padFrom(done, size);
    offset += static_cast<uint32_t>(size);
  }

  void align() {
    // Pads to a multiple of 8: offset 37 gives (8 - 5) % 8 = 3 zero bytes, and offset 40 gives
    // none.
    const uint32_t pad = (8 - offset % 8) % 8;
    if (pad) raw(zeros, pad);
  }

  void seekAndWrite(uint32_t at, const void* data, size_t size) {
    if (::lseek(fd, at, SEEK_SET) != static_cast<off_t>(at)) {
      ok = false;
      return;
    }
    // The logical offset is kept, since the rewritten bytes lie inside what was already counted.
    const uint32_t saved = offset;
    raw(data, size);
    offset = saved;
  }

 private:
  void padFrom(uint64_t done, uint64_t size) {
    while (done < size) {
      const size_t chunk = size - done < sizeof(zeros) ? static_cast<size_t>(size - done) : sizeof(zeros);
      const ssize_t n = ::write(fd, zeros, chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = false;
        return;
      }
      done += static_cast<uint64_t>(n);
    }
  }
};

bool readMaps() {
  mapsLength = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // Reads until end of file or kMapsTextMax; a longer maps text is cut there, possibly in the
  // middle of a line.
  while (mapsLength < kMapsTextMax) {
    const ssize_t n = ::read(fd, mapsText + mapsLength, kMapsTextMax - mapsLength);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    mapsLength += static_cast<size_t>(n);
  }
  ::close(fd);
  return mapsLength > 0;
}

// Reads hex digits of either case and leaves p on the first other character: "7f00-7fff" yields
// 0x7f00 with p on '-'.
uint64_t parseHex(const char*& p, const char* end) {
  uint64_t value = 0;
  for (; p < end; ++p) {
    const char c = *p;
    int digit;
    if (c >= '0' && c <= '9') digit = c - '0';
    else if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    else break;
    value = value * 16 + static_cast<uint64_t>(digit);
  }
  return value;
}

uint64_t parseDecimal(const char*& p, const char* end) {
  uint64_t value = 0;
  for (; p < end && *p >= '0' && *p <= '9'; ++p) value = value * 10 + static_cast<uint64_t>(*p - '0');
  return value;
}

void skipBlanks(const char*& p, const char* end) {
  while (p < end && *p == ' ') ++p;
}

void skipField(const char*& p, const char* end) {
  while (p < end && *p != ' ') ++p;
  skipBlanks(p, end);
}

// One line: "start-end perms offset dev inode [path]".
bool parseRegion(const char* line, const char* end, Region& r) {
  const char* p = line;
  r.start = parseHex(p, end);
  if (p >= end || *p++ != '-') return false;
  r.end = parseHex(p, end);
  skipBlanks(p, end);
  // Four permission characters must be present, read by position: 'r', 'w', 'x', and 's' for
  // shared as against 'p' for private.
  if (end - p < 4) return false;
  r.read = p[0] == 'r';
  r.write = p[1] == 'w';
  r.exec = p[2] == 'x';
  r.shared = p[3] == 's';
  skipField(p, end);
  r.offset = parseHex(p, end);
  skipBlanks(p, end);
  // The device is not needed and is skipped as one field.
  skipField(p, end);  // device
  r.inode = parseDecimal(p, end);
  skipBlanks(p, end);
  // The offset is taken from mapsText because line always points into it. The path is everything
  // left on the line, so a name containing spaces stays whole.
  r.pathStart = static_cast<uint32_t>(p - mapsText);
  r.pathLength = static_cast<uint32_t>(end - p);
  return r.end > r.start;
}

void parseRegions() {
  regionCount = 0;
  const char* p = mapsText;
  const char* const end = mapsText + mapsLength;
  while (p < end && regionCount < kRegionsMax) {
    const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
    if (!lineEnd) lineEnd = end;
    // A refused line does not advance regionCount, so the next line reuses its slot.
    if (parseRegion(p, lineEnd, regions[regionCount])) ++regionCount;
    p = lineEnd + 1;
  }
}

bool samePath(const Region& a, const ModuleEntry& m) {
  return a.pathLength == m.pathLength && std::memcmp(mapsText + a.pathStart, mapsText + m.pathStart, m.pathLength) == 0;
}

bool isReadable(uint64_t address, uint64_t size) {
  // Uses the first region that contains address, and the range must fit inside that one region.
  // With a region [0x1000, 0x2000), a read of 0x20 bytes at 0x1ff0 counts as unreadable.
  for (size_t i = 0; i < regionCount; ++i) {
    const Region& r = regions[i];
    if (address >= r.start && address < r.end) return r.read && size <= r.end - address;
  }
  return false;
}

// The GNU build id from the module's program headers, read from its own mapping.
void readBuildId(ModuleEntry& m) {
  m.buildIdLength = 0;
  if (!isReadable(m.base, sizeof(Elf64_Ehdr))) return;
  const auto* ehdr = reinterpret_cast<const Elf64_Ehdr*>(m.base);
  // Only a mapping that starts with a 64-bit ELF header is searched.
  if (std::memcmp(ehdr->e_ident, ELFMAG, SELFMAG) != 0 || ehdr->e_ident[EI_CLASS] != ELFCLASS64) return;
  const uint64_t phdrs = m.base + ehdr->e_phoff;
  // Program headers must have the standard size and lie wholly in one readable region.
  if (ehdr->e_phentsize != sizeof(Elf64_Phdr) || !isReadable(phdrs, uint64_t(ehdr->e_phnum) * sizeof(Elf64_Phdr))) return;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(phdrs);

  uint64_t bias = 0;
  // A position-independent image (ET_DYN) has vaddrs relative to its load address. With base
  // 0x7f1234560000 and a first PT_LOAD at vaddr 0, bias is the base. An ET_EXEC image keeps bias
  // 0, as its vaddrs are absolute.
  if (ehdr->e_type == ET_DYN) {
    for (int i = 0; i < ehdr->e_phnum; ++i) {
      if (ph[i].p_type == PT_LOAD) {
        bias = m.base - (ph[i].p_vaddr & ~uint64_t(0xfff));
        break;
      }
    }
  }
  for (int i = 0; i < ehdr->e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    uint64_t note = bias + ph[i].p_vaddr;
    const uint64_t notesEnd = note + ph[i].p_memsz;
    // Each note is a 12-byte header followed by the name and the descriptor, both padded to 4
    // bytes. namesz 4 and descsz 20 put the name at note+12, the descriptor at note+16 and the
    // next note at note+36.
    while (note + sizeof(Elf64_Nhdr) <= notesEnd && isReadable(note, sizeof(Elf64_Nhdr))) {
      const auto* nhdr = reinterpret_cast<const Elf64_Nhdr*>(note);
      const uint64_t name = note + sizeof(Elf64_Nhdr);
      const uint64_t desc = name + ((nhdr->n_namesz + 3) & ~3u);
      const uint64_t next = desc + ((nhdr->n_descsz + 3) & ~3u);
      if (next > notesEnd) break;
      // A build id note has type NT_GNU_BUILD_ID and the 4-byte name "GNU" including its
      // terminating zero. Ids longer than kBuildIdMax are passed over.
      if (nhdr->n_type == NT_GNU_BUILD_ID && nhdr->n_namesz == 4 && nhdr->n_descsz <= kBuildIdMax &&
          isReadable(name, next - name) && std::memcmp(reinterpret_cast<const void*>(name), "GNU", 4) == 0) {
        std::memcpy(m.buildId, reinterpret_cast<const void*>(desc), nhdr->n_descsz);
        m.buildIdLength = nhdr->n_descsz;
        return;
      }
      note = next;
    }
  }
}

// A module is a run of mappings of one file that begins at file offset 0.
void collectModules() {
  moduleCount = 0;
  for (size_t i = 0; i < regionCount && moduleCount < kModulesMax; ++i) {
    const Region& r = regions[i];
    // A module starts at a file-backed mapping (nonzero inode) at offset 0 with an absolute path.
    // Anonymous and bracketed pseudo mappings are passed over.
    if (r.inode == 0 || r.offset != 0 || r.pathLength == 0 || mapsText[r.pathStart] != '/') continue;
    ModuleEntry& m = modules[moduleCount];
    m.base = r.start;
    m.end = r.end;
    m.pathStart = r.pathStart;
    m.pathLength = r.pathLength;
    // Following regions of the same path extend the module, but only while they come without a
    // break in the region list.
    for (size_t j = i + 1; j < regionCount && samePath(regions[j], m); ++j) m.end = regions[j].end;
    readBuildId(m);
    ++moduleCount;
  }
}

// UTF-8 path to UTF-16 units in nameUnits; bad bytes become U+FFFD.
uint32_t toUtf16(const char* text, uint32_t length) {
  uint32_t units = 0;
  const auto* p = reinterpret_cast<const uint8_t*>(text);
  const uint8_t* const end = p + length;
  // Stops while two units are still free, so a surrogate pair always fits; longer paths are cut
  // short.
  while (p < end && units + 2 < kNameUnitsMax) {
    uint32_t cp = 0xfffd;
    int extra = 0;
    // The lead byte gives the count of continuation bytes. A stray continuation byte, or 0xf8 and
    // above, gives -1 and U+FFFD.
    if (*p < 0x80) cp = *p, extra = 0;
    else if ((*p & 0xe0) == 0xc0) cp = *p & 0x1f, extra = 1;
    else if ((*p & 0xf0) == 0xe0) cp = *p & 0x0f, extra = 2;
    else if ((*p & 0xf8) == 0xf0) cp = *p & 0x07, extra = 3;
    else extra = -1;
    ++p;
    for (int k = 0; k < extra; ++k) {
      // A missing or non-continuation byte ends the sequence as U+FFFD without consuming that
      // byte, which is read again as the next lead.
      if (p >= end || (*p & 0xc0) != 0x80) {
        cp = 0xfffd;
        break;
      }
      cp = (cp << 6) | (*p++ & 0x3f);
    }
    if (extra < 0 || cp > 0x10ffff) cp = 0xfffd;
    // Code points above the BMP become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, giving
    // 0xD83D (0xD800 + 0x3D) and 0xDE00 (0xDC00 + 0x200).
    if (cp >= 0x10000) {
      cp -= 0x10000;
      nameUnits[units++] = static_cast<uint16_t>(0xd800 + (cp >> 10));
      nameUnits[units++] = static_cast<uint16_t>(0xdc00 + (cp & 0x3ff));
    } else {
      nameUnits[units++] = static_cast<uint16_t>(cp);
    }
  }
  return units;
}

// A string record: its byte length, the UTF-16 units, a terminating zero unit.
uint32_t writeString(Output& out, const char* text, uint32_t length) {
  // The byte count leaves out the zero unit. A 3-unit name is written as the length 6, six bytes
  // of units and two zero bytes, 12 bytes in all from the returned RVA.
  out.align();
  const uint32_t rva = out.offset;
  const uint32_t units = toUtf16(text, length);
  const uint32_t bytes = units * 2;
  out.raw(&bytes, sizeof(bytes));
  out.raw(nameUnits, bytes);
  out.raw(zeros, 2);
  return rva;
}

void fillContext(md::ContextAmd64& c, const ucontext_t* uc) {
  std::memset(&c, 0, sizeof(c));
  // Control, integer and segment registers are marked present even without a ucontext, in which
  // case they stay zero.
  c.contextFlags = md::kContextControl | md::kContextInteger | md::kContextSegments;
  if (!uc) return;
  const greg_t* g = uc->uc_mcontext.gregs;
  c.rax = static_cast<uint64_t>(g[REG_RAX]);
  c.rbx = static_cast<uint64_t>(g[REG_RBX]);
  c.rcx = static_cast<uint64_t>(g[REG_RCX]);
  c.rdx = static_cast<uint64_t>(g[REG_RDX]);
  c.rsi = static_cast<uint64_t>(g[REG_RSI]);
  c.rdi = static_cast<uint64_t>(g[REG_RDI]);
  c.rbp = static_cast<uint64_t>(g[REG_RBP]);
  c.rsp = static_cast<uint64_t>(g[REG_RSP]);
  c.r8 = static_cast<uint64_t>(g[REG_R8]);
  c.r9 = static_cast<uint64_t>(g[REG_R9]);
  c.r10 = static_cast<uint64_t>(g[REG_R10]);
  c.r11 = static_cast<uint64_t>(g[REG_R11]);
  c.r12 = static_cast<uint64_t>(g[REG_R12]);
  c.r13 = static_cast<uint64_t>(g[REG_R13]);
  c.r14 = static_cast<uint64_t>(g[REG_R14]);
  c.r15 = static_cast<uint64_t>(g[REG_R15]);
  c.rip = static_cast<uint64_t>(g[REG_RIP]);
  c.eflags = static_cast<uint32_t>(g[REG_EFL]);
  // REG_CSGSFS packs cs in bits 0-15, gs in bits 16-31 and fs in bits 32-47; ds, es and ss stay
  // zero.
  const uint64_t segments = static_cast<uint64_t>(g[REG_CSGSFS]);
  c.cs = static_cast<uint16_t>(segments & 0xffff);
  c.gs = static_cast<uint16_t>((segments >> 16) & 0xffff);
  c.fs = static_cast<uint16_t>((segments >> 32) & 0xffff);
  // The FXSAVE area is copied only when fpregs is set, and only then is the floating-point flag
  // added.
  if (uc->uc_mcontext.fpregs) {
    static_assert(sizeof(*uc->uc_mcontext.fpregs) == sizeof(c.floatSave));
    std::memcpy(c.floatSave, uc->uc_mcontext.fpregs, sizeof(c.floatSave));
    c.mxCsr = uc->uc_mcontext.fpregs->mxcsr;
    c.contextFlags |= md::kContextFloatingPoint;
  }
}

// The live part of the crashing thread's stack: from below the red zone under rsp
// up to the end of its mapping, at most kStackMax bytes.
void findStack(uint64_t sp, uint64_t& start, uint64_t& size) {
  start = 0;
  size = 0;
  for (size_t i = 0; i < regionCount; ++i) {
    const Region& r = regions[i];
    // Past an overflow rsp sits just under the mapping; take the mapping itself then.
    if (!r.read || sp + 65536 < r.start || sp >= r.end) continue;
    // The red zone is included unless that would reach below the region or wrap below 0. For
    // example, sp 0x7ffd1000 in [0x7ffc0000, 0x7ffe0000) gives start 0x7ffd0f80 and size 0xf080.
    start = sp - kRedZone < r.start || sp < kRedZone ? r.start : sp - kRedZone;
    if (start < r.start) start = r.start;
    // The saved bytes run up to the region's end, cut at kStackMax. When no region matches, start
    // and size stay 0, an empty range.
    size = r.end - start < kStackMax ? r.end - start : kStackMax;
    return;
  }
}

// Maps the rwxs flags to one page value, with private writable mappings counted as write-copy. So
// "rw-p" gives kPageWriteCopy, "rw-s" gives kPageReadWrite and "r-xp" gives kPageExecuteRead.
uint32_t protectionOf(const Region& r) {
  if (!r.read && !r.write && !r.exec) return md::kPageNoAccess;
  if (r.exec) return r.write ? (r.shared ? md::kPageExecuteReadWrite : md::kPageExecuteWriteCopy) : md::kPageExecuteRead;
  if (r.write) return r.shared ? md::kPageReadWrite : md::kPageWriteCopy;
  return r.read ? md::kPageReadOnly : md::kPageNoAccess;
}

uint32_t typeOf(const Region& r) {
  if (r.inode == 0) return md::kMemPrivate;
  return r.exec ? md::kMemImage : md::kMemMapped;
}

constexpr uint32_t kStreamCount = 8;

}  // namespace

void collectMinidumpSystemFacts(MinidumpSystemFacts* facts) {
  const long cpus = ::sysconf(_SC_NPROCESSORS_ONLN);
  // Clamped to fit the format's one byte; a failed sysconf (-1) also reports 255.
  facts->processorCount = static_cast<uint8_t>(cpus > 0 && cpus < 255 ? cpus : 255);
  struct utsname name {};
  if (::uname(&name) == 0) {
    const char* p = name.release;
    const char* const end = p + std::strlen(p);
    // The release string is read as numbers split by dots: "1.2.3-x" gives 1, 2 and 3, and
    // anything after the third number is ignored.
    facts->kernelMajor = static_cast<uint32_t>(parseDecimal(p, end));
    if (p < end && *p == '.') ++p;
    facts->kernelMinor = static_cast<uint32_t>(parseDecimal(p, end));
    if (p < end && *p == '.') ++p;
    facts->kernelPatch = static_cast<uint32_t>(parseDecimal(p, end));
  }
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(0, &a, &b, &c, &d)) {
    // Leaf 0 returns the vendor string in ebx, edx and ecx, stored in that order.
    facts->cpuVendor[0] = b;
    facts->cpuVendor[1] = d;
    facts->cpuVendor[2] = c;
  }
  if (__get_cpuid(1, &a, &b, &c, &d)) {
    facts->cpuVersion = a;
    facts->cpuFeatures = d;
  }
  if (__get_cpuid(0x80000001, &a, &b, &c, &d)) facts->cpuExtendedFeatures = d;
}

bool writeMinidump(int fd, const MinidumpCrash& crash, const MinidumpSystemFacts& facts) {
  // These three must run in this order: regions point into the maps text, and modules are built
  // from regions.
  readMaps();
  parseRegions();
  collectModules();

  Output out{fd};
  md::Directory directory[kStreamCount] = {};
  uint32_t streams = 0;
  // Adds a directory entry whose size is everything written since rva: misc info written at rva X
  // ends at X + 24, which gives size 24.
  auto record = [&](uint32_t type, uint32_t rva) {
    directory[streams++] = md::Directory{type, {out.offset - rva, rva}};
  };

  md::Header header{};
  header.signature = md::kSignature;
  header.version = md::kVersion;
  header.numberOfStreams = kStreamCount;
  // The directory follows the 32-byte header; with its 8 entries of 12 bytes, the first stream
  // starts at offset 128.
  header.streamDirectoryRva = sizeof(md::Header);
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  header.timeDateStamp = static_cast<uint32_t>(now.tv_sec);
  out.raw(&header, sizeof(header));
  out.raw(directory, sizeof(directory));  // rewritten at the end

  // System info, with an empty service-pack string after it.
  out.align();
  uint32_t rva = out.offset;
  md::SystemInfo system{};
  system.processorArchitecture = md::kArchitectureAmd64;
  // Family is bits 8-11 of the leaf 1 signature and the revision is its low 16 bits: a signature
  // 0xa65 gives level 10 and revision 0x0a65.
  system.processorLevel = static_cast<uint16_t>((facts.cpuVersion >> 8) & 0xf);
  system.processorRevision = static_cast<uint16_t>(facts.cpuVersion & 0xffff);
  system.numberOfProcessors = facts.processorCount;
  system.majorVersion = facts.kernelMajor;
  system.minorVersion = facts.kernelMinor;
  system.buildNumber = facts.kernelPatch;
  system.platformId = md::kPlatformLinux;
  // Points at the empty string record written right after SystemInfo: a zero byte length and a
  // zero unit.
  system.csdVersionRva = rva + sizeof(system);
  std::memcpy(system.vendorId, facts.cpuVendor, sizeof(system.vendorId));
  system.versionInformation = facts.cpuVersion;
  system.featureInformation = facts.cpuFeatures;
  system.amdExtendedCpuFeatures = facts.cpuExtendedFeatures;
  out.raw(&system, sizeof(system));
  const uint32_t noText = 0;
  out.raw(&noText, sizeof(noText));
  out.raw(zeros, 2);
  // The size is sizeof(system) rather than everything written, because the string after it is a
  // separate record; record() would count that string too.
  directory[streams++] = md::Directory{md::kSystemInfoStream, {sizeof(system), rva}};

  out.align();
  rva = out.offset;
  md::MiscInfo misc{};
  misc.sizeOfInfo = sizeof(misc);
  misc.flags1 = md::kMiscInfoProcessId;
  misc.processId = static_cast<uint32_t>(::getpid());
  out.raw(&misc, sizeof(misc));
  record(md::kMiscInfoStream, rva);

  out.align();
  const uint32_t contextRva = out.offset;
  // Static, which keeps these 1232 bytes off the stack of the dumping thread; its rsp is read
  // again below.
  static md::ContextAmd64 context;
  fillContext(context, crash.context);
  out.raw(&context, sizeof(context));
  // The exception stream and the thread record both point at this one copy of the context.
  const md::LocationDescriptor contextLocation{sizeof(context), contextRva};

  out.align();
  rva = out.offset;
  md::ExceptionStream exception{};
  exception.threadId = crash.threadId;
  exception.exceptionRecord.exceptionCode = static_cast<uint32_t>(crash.signal);
  exception.exceptionRecord.exceptionFlags = static_cast<uint32_t>(crash.code);
  exception.exceptionRecord.exceptionAddress = crash.address;
  exception.threadContext = contextLocation;
  out.raw(&exception, sizeof(exception));
  record(md::kExceptionStream, rva);

  uint64_t stackStart = 0, stackSize = 0;
  // The stack is located from the crashed context's rsp, not the current one.
  findStack(context.rsp, stackStart, stackSize);
  out.align();
  const uint32_t stackRva = out.offset;
  out.memory(stackStart, stackSize);
  const md::MemoryDescriptor stack{stackStart, {static_cast<uint32_t>(stackSize), stackRva}};

  out.align();
  rva = out.offset;
  const uint32_t one = 1;
  md::Thread thread{};
  thread.threadId = crash.threadId;
  thread.stack = stack;
  thread.threadContext = contextLocation;
  // A thread list of one entry: a 32-bit count, then the crashing thread.
  out.raw(&one, sizeof(one));
  out.raw(&thread, sizeof(thread));
  record(md::kThreadListStream, rva);

  out.align();
  rva = out.offset;
  out.raw(&one, sizeof(one));
  // The memory list repeats the same descriptor, so the stack bytes are stored once and referenced
  // twice.
  out.raw(&stack, sizeof(stack));
  record(md::kMemoryListStream, rva);

  // Module names and build-id records first, so the list can point at them.
  static uint32_t nameRvas[kModulesMax];
  static md::LocationDescriptor cvRecords[kModulesMax];
  for (size_t i = 0; i < moduleCount; ++i) {
    nameRvas[i] = writeString(out, mapsText + modules[i].pathStart, modules[i].pathLength);
    cvRecords[i] = md::LocationDescriptor{0, 0};
    if (modules[i].buildIdLength) {
      out.align();
      // The record is the 4-byte signature followed by the id, so a 20-byte id gives size 24.
      cvRecords[i] = md::LocationDescriptor{4 + modules[i].buildIdLength, out.offset};
      const uint32_t signature = md::kCvSignatureElfBuildId;
      out.raw(&signature, sizeof(signature));
      out.raw(modules[i].buildId, modules[i].buildIdLength);
    }
  }
  out.align();
  rva = out.offset;
  const uint32_t moduleTotal = static_cast<uint32_t>(moduleCount);
  out.raw(&moduleTotal, sizeof(moduleTotal));
  for (size_t i = 0; i < moduleCount; ++i) {
    md::Module module{};
    module.baseOfImage = modules[i].base;
    module.sizeOfImage = static_cast<uint32_t>(modules[i].end - modules[i].base);
    module.moduleNameRva = nameRvas[i];
    module.cvRecord = cvRecords[i];
    out.raw(&module, sizeof(module));
  }
  record(md::kModuleListStream, rva);

  out.align();
  rva = out.offset;
  // The header states its own size (16) and each entry's size (48), followed by regionCount
  // entries.
  const md::MemoryInfoListHeader infoHeader{sizeof(md::MemoryInfoListHeader), sizeof(md::MemoryInfo), regionCount};
  out.raw(&infoHeader, sizeof(infoHeader));
  for (size_t i = 0; i < regionCount; ++i) {
    const Region& r = regions[i];
    md::MemoryInfo info{};
    info.baseAddress = r.start;
    // Each region is described as its own committed allocation, with the same protection in both
    // fields.
    info.allocationBase = r.start;
    info.allocationProtect = protectionOf(r);
    info.regionSize = r.end - r.start;
    info.state = md::kMemCommit;
    info.protect = protectionOf(r);
    info.type = typeOf(r);
    out.raw(&info, sizeof(info));
  }
  record(md::kMemoryInfoListStream, rva);

  out.align();
  rva = out.offset;
  out.raw(mapsText, mapsLength);
  record(md::kLinuxMapsStream, rva);

  // Once every stream is recorded, the real directory is written over the zeros at offset 32.
  out.seekAndWrite(sizeof(md::Header), directory, sizeof(directory));
  // A failed write, seek or padding turns out.ok false and fails the whole dump, though what was
  // written stays in the file.
  return out.ok && streams == kStreamCount;
}

}  // namespace quillon
