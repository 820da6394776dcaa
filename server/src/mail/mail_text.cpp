/*
 * Assembles a plain-text UTF-8 message. It writes headers with the current UTC date, the sender,
 * the recipient, a Base64 encoded-word subject and the purpose, then a blank line, then the body
 * unchanged.
 */
#include "mail/mail_text.h"

#include <ctime>

#include "codec/base64.h"

namespace tessavane::server {

namespace {

std::string rfc5322_date() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    gmtime_r(&now, &parts);
    // The formatted date is about 31 characters long, well within these 64 bytes.
    char text[64];
    std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S +0000", &parts);
    return text;
}

// Non-ASCII header text travels as an RFC 2047 encoded word.
std::string encoded_word(const std::string& text) {
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    // The whole subject becomes a single encoded word, whatever its length.
    return "=?UTF-8?B?" + encode_base64(bytes) + "?=";
}

}  // namespace

MailMessage compose_mail(const std::string& to, const std::string& from, std::string_view purpose,
                         const std::string& subject, const std::string& body) {
    std::string text;
    text += "Date: " + rfc5322_date() + "\r\n";
    text += "From: " + from + "\r\n";
    text += "To: " + to + "\r\n";
    text += "Subject: " + encoded_word(subject) + "\r\n";
    text += "MIME-Version: 1.0\r\n";
    text += "Content-Type: text/plain; charset=UTF-8\r\n";
    text += "Content-Transfer-Encoding: 8bit\r\n";
    text += "X-Tessavane-Purpose: " + std::string(purpose) + "\r\n";
    text += "\r\n";
    text += body;
    // The purpose is also returned on its own, so that the queue can log it without reading the
    // text, which holds the code.
    return MailMessage{to, from, std::string(purpose), std::move(text)};
}

}  // namespace tessavane::server
