/*
 * Checks and normalizes text that names users, files and e-mail addresses. The byte-level helpers
 * (UTF-8 check, code point count, trim, decimal parse, lower-casing) work on raw bytes. The
 * Unicode checks use ICU's character properties and normalizers to refuse invisible characters, to
 * test for NFC, and to fold a user id to the key under which two ids are one account.
 * is_valid_user_id, has_hidden_characters and is_nfc are separate checks, so a caller applies each
 * one it needs.
 */
#include "codec/identifiers.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace tessavane::server {

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<std::uint8_t>(text[i]);
        std::size_t extra = 0;
        std::uint32_t cp = 0;
        // The lead byte sets how many continuation bytes follow and supplies the top bits of the
        // code point. A continuation byte or 0xF8 and above in lead position is refused.
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            cp = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            cp = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            cp = lead & 0x07;
        } else {
            return false;
        }
        // The sequence occupies bytes i through i + extra, so i + extra must still be a valid
        // index.
        if (i + extra >= text.size()) return false;  // truncated sequence
        for (std::size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<std::uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (next & 0x3F);
        }
        // Overlong forms are refused. E.g. C0 80 decodes to 0, below the 0x80 that a two-byte form
        // must reach.
        static constexpr std::uint32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        if (cp < smallest[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

std::size_t code_point_count(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        // Counts every byte that is not a continuation byte (10xxxxxx). E.g. "é" as C3 A9 counts
        // as 1.
        return (static_cast<std::uint8_t>(c) & 0xC0) != 0x80;
    }));
}

std::string_view trim(std::string_view text) {
    const auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::int64_t> parse_decimal(std::string_view text, std::size_t max_digits) {
    // There is no overflow check while accumulating, so the digit cap is the only bound; 18 digits
    // stay below 2^63.
    if (text.empty() || text.size() > max_digits) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool is_valid_user_id(std::string_view text) {
    // The 256-byte cap comes before counting. 64 code points take at most 256 bytes, so the cap
    // refuses nothing the count would allow.
    if (text.empty() || text.size() > 256 || !is_valid_utf8(text)) return false;
    // Refuses any ASCII white space at either end.
    if (trim(text).size() != text.size()) return false;
    const std::size_t count = code_point_count(text);
    if (count < 1 || count > 64) return false;
    return std::none_of(text.begin(), text.end(), [](char c) {
        const auto b = static_cast<std::uint8_t>(c);
        // Bytes at or above 0x80 pass this check, so non-ASCII characters are not examined here.
        return b < 0x20 || b == 0x7F || c == '/' || c == '\\';
    });
}

namespace {

// Whether a reader could miss the character or take it for another: every control, format,
// private-use or unassigned code point, every default-ignorable one (joiners, variation
// selectors, Hangul fillers, Mongolian selectors...), and every space but U+0020. ICU's
// character database decides, so new Unicode versions come with the library.
bool is_hidden_code_point(UChar32 cp) {
    switch (u_charType(cp)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_PRIVATE_USE_CHAR:
        case U_SURROGATE:
        case U_UNASSIGNED:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR: return true;
        // U+0020 is the one space allowed; every other space separator counts as hidden.
        case U_SPACE_SEPARATOR: return cp != 0x20;
        // For all other categories, the default-ignorable and white-space properties still mark a
        // code point as hidden.
        default: return u_hasBinaryProperty(cp, UCHAR_DEFAULT_IGNORABLE_CODE_POINT) || u_isUWhiteSpace(cp);
    }
}

}  // namespace

bool has_hidden_characters(std::string_view text) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t i = 0;
    while (i < length) {
        UChar32 cp = 0;
        // U8_NEXT advances i past one sequence and yields a negative cp for an ill-formed one.
        // Invalid UTF-8 therefore counts as hidden instead of being skipped.
        U8_NEXT(bytes, i, length, cp);
        if (cp < 0 || is_hidden_code_point(cp)) return true;  // cp < 0: not UTF-8
    }
    return false;
}

bool is_nfc(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    // If the normalizer cannot be loaded, the answer is false, so the text is treated as not
    // normalized.
    if (U_FAILURE(status)) return false;
    const bool normalized =
        nfc->isNormalizedUTF8(icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), status);
    return U_SUCCESS(status) && normalized;
}

std::optional<std::string> user_id_key(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
    if (U_FAILURE(status) || !is_valid_utf8(text)) return std::nullopt;
    std::string key;
    icu::StringByteSink<std::string> sink(&key);
    // With options 0 and no Edits, the whole folded text is appended to `key` through the sink.
    fold->normalizeUTF8(0, icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())), sink, nullptr,
                        status);
    if (U_FAILURE(status)) return std::nullopt;
    return key;
}

bool is_valid_file_id(std::string_view text) {
    // At most 64 bytes, all ASCII letters, digits or "-", so "/", "." and every other path
    // character are excluded.
    if (text.empty() || text.size() > 64) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
    });
}

std::optional<std::string> normalize_email(std::string_view text) {
    text = trim(text);
    // Addresses longer than 254 bytes are refused. Because `at` equals the local part's length,
    // the check below caps the local part at 64 bytes.
    if (text.size() < 3 || text.size() > 254) return std::nullopt;
    const std::size_t at = text.find('@');
    if (at == std::string_view::npos || at == 0 || at + 1 == text.size() || at > 64) return std::nullopt;
    // A second "@" anywhere after the first is refused.
    if (text.find('@', at + 1) != std::string_view::npos) return std::nullopt;
    static constexpr std::string_view refused = "()<>[]\\,;:\"";
    for (char c : text) {
        const auto b = static_cast<std::uint8_t>(c);
        // Bytes up to 0x20 cover controls and the space; 0x7F and up cover DEL and all non-ASCII.
        // Only printable ASCII outside the listed specials gets through.
        if (b <= 0x20 || b >= 0x7F || refused.find(c) != std::string_view::npos) return std::nullopt;
    }
    const std::string_view domain = text.substr(at + 1);
    // The domain may not start or end with a dot or contain two dots in a row. A domain with no
    // dot at all passes.
    if (domain.front() == '.' || domain.back() == '.' || domain.find("..") != std::string_view::npos) {
        return std::nullopt;
    }
    // Lower-cases the local part as well as the domain.
    return ascii_lower(text);
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return lower;
}

std::string mask_email(std::string_view email) {
    const std::size_t at = email.find('@');
    if (email.empty() || at == std::string_view::npos) return std::string(email);
    return std::string(email.substr(0, 1)) + "***@" + std::string(email.substr(at + 1));
}

}  // namespace tessavane::server
