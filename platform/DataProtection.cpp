/*
 * Seals and opens small byte strings with libsodium's secret box under a key kept in a per-user
 * file. protectData reads the key, or creates it when reading fails, and returns a random nonce
 * followed by the cipher text. unprotectData only reads the key, never creates it, and opens the
 * box with the nonce taken from the front of its input. The key sits in a KeyHolder, so it is
 * wiped on every return path.
 */
#include "platform/DataProtection.h"

#include <QDir>
#include <QFileInfo>

#include <sodium.h>

#include <array>
#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quillon {

namespace {

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyHolder {
  Key key{};
  ~KeyHolder() { sodium_memzero(key.data(), key.size()); }
};

bool sodiumReady() {
  // Initialised once per process; a failed sodium_init stays failed for every later call.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Loops over short reads and retries on EINTR; end of file before `size` bytes counts as failure.
bool readAll(int fd, unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool writeAll(int fd, const unsigned char* buffer, size_t size) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n = ::write(fd, buffer + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

bool readKey(const QByteArray& path, Key& key) {
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  struct stat st {};
  // The checks run on the descriptor that was opened, with O_NOFOLLOW refusing a symbolic link, so
  // the file checked is the one read. It must be a regular file owned by the effective user, with
  // no group or other bits, and exactly key.size() bytes long.
  const bool trusted = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() &&
                       (st.st_mode & 077) == 0 && st.st_size == static_cast<off_t>(key.size());
  const bool ok = trusted && readAll(fd, key.data(), key.size());
  ::close(fd);
  return ok;
}

// A new random key, published with link() so that two processes creating it at
// once end up with the same one.
bool createKey(const QByteArray& path, Key& key) {
  // The result is not checked; a folder that cannot be made makes mkstemp fail below.
  QDir().mkpath(QFileInfo(QString::fromUtf8(path)).absolutePath());
  QByteArray temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  randombytes_buf(key.data(), key.size());
  const bool written = ::fchmod(fd, 0600) == 0 && writeAll(fd, key.data(), key.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link fails with EEXIST when the key file already exists, so the first process to link wins.
  // errno is kept before unlink can overwrite it.
  const bool linked = written && ::link(temp.constData(), path.constData()) == 0;
  const int linkError = errno;
  ::unlink(temp.constData());
  if (linked) return true;
  // A process that lost the race drops its own random key and reads the winner's.
  return written && linkError == EEXIST && readKey(path, key);
}

}  // namespace

QString dataProtectionKeyPath() {
  const QByteArray explicitPath = qgetenv("QUILLON_KEY_FILE");
  if (!explicitPath.isEmpty()) return QString::fromUtf8(explicitPath);
  QString configHome = QString::fromUtf8(qgetenv("XDG_CONFIG_HOME"));
  if (configHome.isEmpty()) configHome = QDir::homePath() + QStringLiteral("/.config");
  return configHome + QStringLiteral("/quillon/key");
}

std::optional<QByteArray> protectData(const QByteArray& plain) {
  if (!sodiumReady()) return std::nullopt;
  const QByteArray path = dataProtectionKeyPath().toUtf8();
  KeyHolder holder;
  if (!readKey(path, holder.key) && !createKey(path, holder.key)) return std::nullopt;

  // Nonce, MAC and plain text: a 10-byte plain text gives 24 + 16 + 10 = 50 bytes.
  QByteArray sealed(static_cast<int>(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + plain.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  randombytes_buf(out, crypto_secretbox_NONCEBYTES);
  // The nonce written into the first bytes is also the nonce passed to the cipher.
  crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(plain.constData()),
                        static_cast<unsigned long long>(plain.size()), out, holder.key.data());
  return sealed;
}

std::optional<QByteArray> unprotectData(const QByteArray& sealed) {
  constexpr int overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
  // Input shorter than nonce plus MAC cannot be opened; exactly 40 bytes opens to an empty result.
  if (!sodiumReady() || sealed.size() < overhead) return std::nullopt;
  KeyHolder holder;
  if (!readKey(dataProtectionKeyPath().toUtf8(), holder.key)) return std::nullopt;

  const auto* in = reinterpret_cast<const unsigned char*>(sealed.constData());
  QByteArray plain(sealed.size() - overhead, '\0');
  // The length passed covers the MAC and the cipher text. The call fails when the key differs or
  // any byte was changed.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), in + crypto_secretbox_NONCEBYTES,
                                 static_cast<unsigned long long>(sealed.size() - crypto_secretbox_NONCEBYTES), in,
                                 holder.key.data()) != 0) {
    return std::nullopt;
  }
  return plain;
}

}  // namespace quillon
