#include "download/chunk_fetcher.h"

#include <curl/curl.h>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <new>
#include <stop_token>
#include <string_view>
#include <utility>
#include <vector>

namespace tessavane::download {
namespace {

bool has_http_scheme(std::string_view url) {
  auto starts_with = [&](std::string_view prefix) {
    return url.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), url.begin(),
                      [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); });
  };
  return starts_with("http://") || starts_with("https://");
}

bool has_control_character(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char ch) {
    auto c = static_cast<unsigned char>(ch);
    return c < 0x20 || c == 0x7F;
  });
}

bool is_success(long status) { return status >= 200 && status <= 299; }

// The client itself refused to go on: a redirect loop, one too many, or one to another scheme.
// The status then belongs to a redirect that was never meant to be the answer.
bool is_redirect_refusal(CURLcode code) {
  return code == CURLE_TOO_MANY_REDIRECTS || code == CURLE_UNSUPPORTED_PROTOCOL;
}

long response_status(CURL* easy) {
  long status = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

// libcurl keeps the status of the last answer it received. When it followed that answer's
// redirect and the place it led to never answered (nothing listening, no TLS there, the connection
// dropped), the status is the redirect's own, which says nothing about why the request failed.
bool failed_after_a_followed_redirect(CURL* easy, long status) {
  long followed = 0;
  curl_easy_getinfo(easy, CURLINFO_REDIRECT_COUNT, &followed);
  return followed > 0 && status >= 300 && status <= 399;
}

// What the write callback collects for one request.
struct Reception {
  CURL* easy = nullptr;
  std::size_t max_body = 0;
  std::vector<std::uint8_t> body;  // may come with bytes of an earlier request: `received` counts ours
  std::size_t received = 0;
  bool started = false;
  long refused_status = 0;   // a non-success answer, refused at its first body byte
  bool too_large = false;    // the body outgrew the largest chunk
};

std::size_t receive_body(char* data, std::size_t, std::size_t size, void* user) {
  auto& in = *static_cast<Reception*>(user);
  if (!in.started) {
    in.started = true;
    long status = response_status(in.easy);
    if (!is_success(status)) {
      in.refused_status = status;
      return CURL_WRITEFUNC_ERROR;
    }
    curl_off_t announced = -1;
    curl_easy_getinfo(in.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    if (announced > static_cast<curl_off_t>(in.max_body)) {
      in.too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    // Sized once for the whole body; a reused buffer of that size is neither moved nor zeroed.
    if (announced > 0) in.body.resize(static_cast<std::size_t>(announced));
  }
  if (size > in.max_body - in.received) {
    in.too_large = true;
    return CURL_WRITEFUNC_ERROR;
  }
  if (size > in.body.size() - in.received) in.body.resize(in.received + size);
  std::memcpy(in.body.data() + in.received, data, size);
  in.received += size;
  return size;
}

// Called by libcurl while a request runs (at least about once a second): non-zero aborts it.
int abort_when_stopped(void* stop, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<const std::stop_token*>(stop)->stop_requested() ? 1 : 0;
}

std::string too_large_text(std::size_t max_body) {
  return "response body is larger than " + std::to_string(max_body) + " bytes";
}

}  // namespace

ChunkFetcher::ChunkFetcher(std::shared_ptr<ChunkHttpClient> client) : client_(std::move(client)) {
  CURL* easy = curl_easy_init();
  if (!easy) throw std::bad_alloc();
  const ClientOptions& options = client_->options();
  curl_easy_setopt(easy, CURLOPT_SHARE, static_cast<CURLSH*>(client_->share_handle()));
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, options.low_speed_bytes);
  curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.low_speed_window.count()));
  curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 256L * 1024L);
  if (!options.ca_file.empty()) curl_easy_setopt(easy, CURLOPT_CAINFO, options.ca_file.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &receive_body);
  if (options.stop.stop_possible()) {
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &abort_when_stopped);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, const_cast<std::stop_token*>(&options.stop));
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
  }
  easy_ = easy;
}

ChunkFetcher::~ChunkFetcher() { curl_easy_cleanup(static_cast<CURL*>(easy_)); }

FetchResult ChunkFetcher::get(const std::string& url, const std::optional<std::string>& authorization,
                              std::vector<std::uint8_t> reuse) {
  if (!has_http_scheme(url)) return SendFailure{"URL is not an http or https URL"};
  if (authorization && has_control_character(*authorization)) {
    return SendFailure{"authorization header value contains a control character"};
  }
  CURL* easy = static_cast<CURL*>(easy_);
  Reception in;
  in.easy = easy;
  in.max_body = client_->options().max_body_bytes;
  in.body = std::move(reuse);
  char error_text[CURL_ERROR_SIZE] = {};

  curl_slist* headers = nullptr;
  if (authorization) {
    headers = curl_slist_append(nullptr, ("Authorization: " + *authorization).c_str());
    if (!headers) throw std::bad_alloc();
  }
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &in);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, error_text);
  CURLcode code = curl_easy_perform(easy);
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  curl_slist_free_all(headers);

  if (in.refused_status != 0) return StatusFailure{in.refused_status};
  long status = response_status(easy);
  if (code != CURLE_OK) {
    std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    if (in.too_large) return BodyFailure{too_large_text(in.max_body)};
    if (is_redirect_refusal(code) || failed_after_a_followed_redirect(easy, status)) {
      return SendFailure{std::move(detail)};
    }
    // An answer had begun: a success status means its body broke off, any other is its status.
    if (status != 0 && !is_success(status)) return StatusFailure{status};
    if (in.started || is_success(status)) return BodyFailure{std::move(detail)};
    return SendFailure{std::move(detail)};
  }
  if (!is_success(status)) return StatusFailure{status};
  in.body.resize(in.received);
  return std::move(in.body);
}

}  // namespace tessavane::download
