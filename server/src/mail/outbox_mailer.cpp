/*
 * Stores each mail message as one file in a folder and deletes old code mails from it. deliver
 * writes under a hidden temporary name, flushes to disk and renames into place; remove_older_than
 * deletes only files whose name ends in a code purpose's suffix and whose write time is before the
 * cutoff.
 */
#include "mail/outbox_mailer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <ctime>

#include "mail/code_store.h"

namespace tessavane::server {

namespace {

std::string sortable_time_stamp() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    // Seconds and fraction both come from one microsecond count, so they always agree: 5000123
    // gives second 5 and the suffix ".000123Z".
    const auto micros = duration_cast<microseconds>(now.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(micros / 1000000);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[40];
    const std::size_t length = std::strftime(text, sizeof text, "%Y%m%dT%H%M%S", &parts);
    std::snprintf(text + length, sizeof text - length, ".%06lldZ", static_cast<long long>(micros % 1000000));
    return text;
}

bool write_all(int fd, const std::string& text) {
    std::size_t written = 0;
    while (written < text.size()) {
        // write may take fewer bytes than asked, so the loop resumes at the offset; any negative
        // return, interrupted calls included, fails the whole write.
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n < 0) return false;
        written += static_cast<std::size_t>(n);
    }
    return true;
}

bool holds_a_code(const std::string& name) {
    for (const CodePurpose purpose : {CodePurpose::register_account, CodePurpose::reset_password,
                                      CodePurpose::login_verify, CodePurpose::change_password,
                                      CodePurpose::bind_email}) {
        const std::string ending = "-" + std::string(purpose_name(purpose)) + ".eml";
        if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

void OutboxMailer::remove_older_than(std::int64_t seconds) {
    const auto oldest_kept = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(seconds);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        const std::string name = entry.path().filename().string();
        // Temporary files end in ".tmp" and notices carry other purposes, so neither is removed
        // here.
        if (!holds_a_code(name)) continue;
        std::error_code time_error;
        const auto written = entry.last_write_time(time_error);
        // A file whose write time cannot be read is kept, and a failed removal is ignored.
        if (!time_error && written < oldest_kept) std::filesystem::remove(entry.path(), time_error);
    }
}

Result<Done> OutboxMailer::deliver(const MailMessage& message) {
    char sequence[16];
    // The first message gets 000001; after 999999 the counter wraps to 000000, telling apart mails
    // stamped in the same microsecond.
    std::snprintf(sequence, sizeof sequence, "%06u", (sequence_.fetch_add(1) + 1) % 1000000);
    const std::string name = sortable_time_stamp() + "-" + sequence + "-" + message.purpose + ".eml";
    const auto final_path = folder_ / name;
    const auto temporary_path = folder_ / ("." + name + ".tmp");

    const int fd = ::open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return service_unavailable("验证码邮件发送失败，请稍后再试");
    // fsync before rename means the final name never appears for content that is not on disk yet.
    const bool written = write_all(fd, message.text) && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary_path.c_str(), final_path.c_str()) != 0) {
        ::unlink(temporary_path.c_str());
        return service_unavailable("验证码邮件发送失败，请稍后再试");
    }
    return Done{};
}

}  // namespace tessavane::server
