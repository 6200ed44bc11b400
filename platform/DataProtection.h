// Protection of small secrets for the current user, the stand-in for the system's
// data-protection service: libsodium's secret box (XSalsa20-Poly1305) under a key of
// 32 random bytes kept in a per-user file, created 0600 on first protect.
//
// Key file: $QUILLON_KEY_FILE, else $XDG_CONFIG_HOME/quillon/key, else
// ~/.config/quillon/key. A key file that is not a regular file of 32 bytes owned by
// this user, or that others may read, is refused (nothing is protected or unprotected).
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace quillon {

QString dataProtectionKeyPath();

// nonce || authenticated cipher text; nullopt when no key can be had.
std::optional<QByteArray> protectData(const QByteArray& plain);

// The plain bytes; nullopt when there is no key, the input is too short, or it was
// not sealed with this key (tampered, another user's, another machine's).
std::optional<QByteArray> unprotectData(const QByteArray& sealed);

}  // namespace quillon
