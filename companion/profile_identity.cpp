/*
 * Manages a 32-byte secret key and derives keyed digests and short tokens from it with
 * HMAC-SHA-256. The key is read from a protected record, or drawn at random and stored when there
 * is none, with a lock file held around the whole decision. Each kind of token starts its message
 * with its own label, and the first 20 bytes of the digest become 32 base32 characters. The same
 * key and input thus give the same token, so a changed label, encoding or key breaks the match
 * with earlier tokens. The object owns its key and wipes it when destroyed or overwritten.
 */
#include "companion/profile_identity.h"

#include "companion/hmac_sha256.h"
#include "companion/protected_profile_record.h"
#include "companion/protected_profile_secret.h"
#include "companion/secret_bytes.h"
#include "companion/storage_lock_file.h"

#include <QFileInfo>
#include <QtEndian>

#include <initializer_list>

namespace sorvane::companion {
namespace {

constexpr qsizetype key_size = 32;
// Counted in UTF-8 bytes, not characters, and applied to each text separately.
constexpr qsizetype token_text_limit = 65536;
constexpr int lock_timeout_ms = 5000;

// Fixed labels: every build that must open the same key record or recognise the same tokens uses these.
constexpr char key_context_label[] = "sorvane.companion.installation-key";
constexpr char account_label[] = "sorvane.provenance.account.token1";
constexpr char worktree_label[] = "sorvane.provenance.worktree.token.prefixed1";
constexpr char session_label[] = "sorvane.provenance.session.token.prefixed1";
// Stops the build when an edit changes a label's length; the counts include the terminating zero.
static_assert(sizeof(key_context_label) == 35 && sizeof(account_label) == 34 &&
              sizeof(worktree_label) == 44 && sizeof(session_label) == 43);

template <std::size_t N> QByteArray label_bytes(const char (&label)[N])
{
    // The terminating zero is part of the label.
    return QByteArray(label, static_cast<qsizetype>(N));
}

std::optional<QString> fail(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return std::nullopt;
}

bool text_is_acceptable(const QString& text)
{
    // Unpaired surrogates are refused because the conversion to UTF-8 would replace them, and
    // different texts could then yield the same bytes.
    return !text.isEmpty() && !text.contains(QChar(u'\0')) && QStringView(text).isValidUtf16();
}

bool token_text_is_acceptable(const QString& text)
{
    return text_is_acceptable(text) && text.toUtf8().size() <= token_text_limit;
}

// The 4-byte big-endian length keeps the borders between parts: "ab", "c" and "a", "bc" would
// otherwise both append "abc" and share a digest.
void append_length_prefixed(QByteArray& message, const QString& text)
{
    QByteArray utf8 = text.toUtf8();
    char length[4];
    qToBigEndian(static_cast<quint32>(utf8.size()), length);
    message.append(length, sizeof(length));
    message.append(utf8);
    wipe_bytes(utf8);
}

QByteArray domain_digest(const QByteArray& key, const QByteArray& label, std::initializer_list<QString> parts)
{
    // The label comes first, so the same text used for two purposes gives unrelated digests.
    QByteArray message = label;
    for (const QString& part : parts)
        append_length_prefixed(message, part);
    const QByteArray digest = hmac_sha256(key, message);
    wipe_bytes(message);
    return digest;
}

// Takes the digest over, so that the buffer it wipes is the only one.
QString compact_token(QByteArray&& digest)
{
    static constexpr char alphabet[] = "abcdefghijklmnopqrstuvwxyz234567";
    QString token;
    // The token uses 32 groups of 5 bits, that is 160 bits or 20 bytes; a shorter digest gives an
    // empty token, and later bytes are ignored.
    if (digest.size() < 20)
        return token;
    token.reserve(32);
    for (int group = 0; group < 32; ++group) {
        int value = 0;
        // Bits are taken from the highest of each byte downwards, and a group may span two bytes.
        // For a digest starting 0xff 0x00, group 0 is 11111 = 31, giving '7'; group 1 takes bits 5
        // to 9, 11100 = 28, giving '4'.
        for (int bit = group * 5; bit < group * 5 + 5; ++bit)
            value = (value << 1) | ((static_cast<unsigned char>(digest[bit / 8]) >> (7 - bit % 8)) & 1);
        token.append(QLatin1Char(alphabet[value]));
    }
    wipe_bytes(digest);
    return token;
}

QString unavailable()
{
    return QStringLiteral("The protected Sorvane installation identity is unavailable.");
}

}

Profile_identity::Profile_identity(QByteArray&& key) : key_(std::move(key)) {}

Profile_identity::Profile_identity(Profile_identity&& other) noexcept : key_(std::move(other.key_))
{
    // Makes the moved-from object hold an empty key, which the size checks of the digest and token
    // methods then refuse.
    other.key_.clear();
}

Profile_identity& Profile_identity::operator=(Profile_identity&& other) noexcept
{
    if (this != &other) {
        // The old key must be wiped before the assignment, after which this object no longer
        // reaches its buffer.
        wipe_bytes(key_);
        key_ = std::move(other.key_);
        other.key_.clear();
    }
    return *this;
}

Profile_identity::~Profile_identity()
{
    wipe_bytes(key_);
}

std::optional<Profile_identity> Profile_identity::load_or_create(const QString& installation_id,
                                                                 const QString& root, QString* error)
{
    if (error)
        error->clear();
    if (!text_is_acceptable(installation_id)) {
        fail(error, QStringLiteral("The Sorvane installation identity is invalid."));
        return std::nullopt;
    }
    // The installation id is part of the context for both reading and writing the record, so a key
    // stored under one id is meant to be opened with that id again.
    const QByteArray context = label_bytes(key_context_label) + installation_id.toUtf8();
    if (!ensure_profile_record_directory(Profile_record::account_identity_key, root, nullptr)) {
        fail(error, unavailable());
        return std::nullopt;
    }
    // Two first creators would each store a key and the later would replace the earlier: one creates.
    const QString record_path = profile_record_path(Profile_record::account_identity_key, root);
    Storage_lock_file lock(record_path + QStringLiteral(".lock"), 0);
    if (!lock.try_lock(lock_timeout_ms)) {
        fail(error, unavailable());
        return std::nullopt;
    }
    // Checked after the lock is held, so a caller that waited for the first creator finds its
    // record and reads it.
    if (QFileInfo::exists(record_path)) {
        std::optional<QByteArray> key =
            read_profile_protected_secret(Profile_record::account_identity_key, context, root, nullptr);
        // An unreadable record or a key of another size is an error, not a reason to create: a new
        // key would change every later token.
        if (!key || key->size() != key_size) {
            if (key)
                wipe_bytes(*key);
            fail(error, unavailable());
            return std::nullopt;
        }
        return Profile_identity(std::move(*key));
    }
    QByteArray key = random_bytes(key_size);
    if (!write_profile_protected_secret_atomically(Profile_record::account_identity_key, key, context, root,
                                                   nullptr)) {
        // A key that could not be stored is dropped, since tokens made with it could not be
        // reproduced by a later load.
        wipe_bytes(key);
        fail(error, unavailable());
        return std::nullopt;
    }
    return Profile_identity(std::move(key));
}

std::optional<Profile_identity> Profile_identity::from_key_for_tests(const QByteArray& key, QString* error)
{
    if (key.size() != key_size) {
        fail(error, QStringLiteral("The test installation identity key is invalid."));
        return std::nullopt;
    }
    if (error)
        error->clear();
    // A buffer of its own, so that wiping it never leaves the caller's shared copy behind.
    return Profile_identity(QByteArray(key.constData(), key.size()));
}

QByteArray Profile_identity::keyed_digest(const QByteArray& data) const
{
    // An object that has been moved from has no key left; it gives an empty result instead of a
    // digest under an empty key.
    if (key_.size() != key_size)
        return {};
    return hmac_sha256(key_, data);
}

std::optional<QString> Profile_identity::provenance_account_token(const QString& first, const QString& second,
                                                                  QString* error) const
{
    if (error)
        error->clear();
    if (key_.size() != key_size || !token_text_is_acceptable(first) || !token_text_is_acceptable(second))
        return fail(error, QStringLiteral("The provenance account identity cannot be mapped."));
    QByteArray message = label_bytes(account_label) + second.toUtf8();
    QByteArray digest = hmac_sha256(key_, message);
    wipe_bytes(message);
    return compact_token(std::move(digest));
}

std::optional<QString> Profile_identity::provenance_worktree_token(const QString& worktree,
                                                                   QString* error) const
{
    if (error)
        error->clear();
    // The size check catches a moved-from object, and the text check runs before anything is
    // hashed, so a refused text never yields a token.
    if (key_.size() != key_size || !token_text_is_acceptable(worktree))
        return fail(error, QStringLiteral("The provenance worktree identity cannot be mapped."));
    return compact_token(domain_digest(key_, label_bytes(worktree_label), {worktree}));
}

std::optional<QString> Profile_identity::provenance_session_token(const QString& first, const QString& second,
                                                                  QString* error) const
{
    if (error)
        error->clear();
    if (key_.size() != key_size || !token_text_is_acceptable(first) || !token_text_is_acceptable(second))
        return fail(error, QStringLiteral("The provenance session identity cannot be mapped."));
    // Both texts enter the digest in this order, each with its length, so swapping two different
    // texts gives another token.
    return compact_token(domain_digest(key_, label_bytes(session_label), {first, second}));
}

// Tests the form alone, without the key: a text that passes was not necessarily made by this
// installation. The digits 0, 1, 8 and 9 and upper-case letters fail, as they are not in the
// alphabet of compact_token.
bool installation_opaque_token(QStringView text)
{
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        if (!((c >= u'a' && c <= u'z') || (c >= u'2' && c <= u'7')))
            return false;
    }
    return true;
}

}
