/*
 * Takes the text of Content-Type before any ';', trimmed and lowered, so "Multipart/Form-Data;
 * boundary=x" gives "multipart/form-data".
 */
#include "http/http_request.h"

#include <cctype>

#include "codec/identifiers.h"

namespace tessavane::server {

std::string HttpRequest::media_type() const {
    const std::string value = get_header_value("Content-Type");
    std::string type(trim(std::string_view(value).substr(0, value.find(';'))));
    for (char& c : type) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return type;
}

}  // namespace tessavane::server
