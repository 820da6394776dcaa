#include "mail/smtp_mailer.h"

#include <curl/curl.h>

#include <cstdio>
#include <cstring>
#include <iostream>

namespace tessavane::server {

namespace {

struct Upload {
    const std::string* text;
    std::size_t offset = 0;
};

std::size_t read_message(char* buffer, std::size_t size, std::size_t count, void* user) {
    auto* upload = static_cast<Upload*>(user);
    const std::size_t room = size * count;
    const std::size_t left = upload->text->size() - upload->offset;
    const std::size_t n = left < room ? left : room;
    std::memcpy(buffer, upload->text->data() + upload->offset, n);
    upload->offset += n;
    return n;
}

// libcurl calls it about once a second even while it waits for an answer of the relay (the
// final dot's, QUIT's); once the stop's deadline has passed, the delivery ends there.
int past_deadline(void* deadline, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto& at = *static_cast<const std::atomic<std::chrono::steady_clock::rep>*>(deadline);
    return std::chrono::steady_clock::now().time_since_epoch().count() >= at.load() ? 1 : 0;
}

bool relay_is_local(const std::string& url) {
    return url.find("://127.0.0.1") != std::string::npos || url.find("://localhost") != std::string::npos ||
           url.find("://[::1]") != std::string::npos;
}

}  // namespace

Result<Done> SmtpMailer::deliver(const MailMessage& message) {
    CURL* curl = curl_easy_init();
    if (!curl) return service_unavailable("验证码邮件发送失败，请稍后再试");

    Upload upload{&message.text};
    const std::string from = "<" + message.from + ">";
    const std::string to = "<" + message.to + ">";
    curl_slist* recipients = curl_slist_append(nullptr, to.c_str());

    const bool must_use_tls = settings_.require_tls || (!settings_.user.empty() && !relay_is_local(settings_.url));
    curl_easy_setopt(curl, CURLOPT_URL, settings_.url.c_str());
    curl_easy_setopt(curl, CURLOPT_USE_SSL, must_use_tls ? CURLUSESSL_ALL : CURLUSESSL_TRY);
    if (!settings_.user.empty()) {
        curl_easy_setopt(curl, CURLOPT_USERNAME, settings_.user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, settings_.password.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, read_message);
    curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 10L);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, past_deadline);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &give_up_at_);
    // QUIT then goes out within this transfer, where past_deadline still applies; a cached
    // connection would send it from curl_easy_cleanup and wait up to 120 s for the answer.
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);

    const CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    if (rc == CURLE_ABORTED_BY_CALLBACK) {
        std::cerr << "mail: delivery through the relay was cut short by the stop" << std::endl;
        return service_unavailable("验证码邮件发送失败，请稍后再试");
    }
    if (rc != CURLE_OK) {
        // The relay's error names no code and no credential.
        std::cerr << "mail: delivery through the relay failed: " << curl_easy_strerror(rc) << std::endl;
        return service_unavailable("验证码邮件发送失败，请稍后再试");
    }
    return Done{};
}

void SmtpMailer::give_up_at(std::chrono::steady_clock::time_point deadline) {
    give_up_at_ = deadline.time_since_epoch().count();
}

}  // namespace tessavane::server
