#include "shell/gtk/asset_scheme.h"

#include <string>

#include "assets/asset_request.h"
#include "shell/link_policy.h"

namespace tessavane::shell::gtk {
namespace {

using ProviderRef = std::shared_ptr<const assets::AssetProvider>;

void fail(WebKitURISchemeRequest* request, const std::string& message) {
  // Every failure finishes the request as a not-found I/O error that carries the message.
  GError* err = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, message.c_str());
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

void serve(WebKitURISchemeRequest* request, gpointer data) {
  const auto& provider = *static_cast<ProviderRef*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  // Requests for any other origin in this scheme are refused before their path is looked at.
  if (!uri || !is_app_origin(uri)) {
    fail(request, "only " + std::string(kAppOrigin) + " is served");
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  // A request without a path is looked up as the empty path.
  auto asset = assets::serve_asset(*provider, path ? path : "");
  if (!asset) {
    fail(request, asset.error().text);
    return;
  }

  // The body moves to the heap, and GBytes deletes it when its last reference drops. The data
  // therefore lives as long as WebKit still reads the stream.
  auto* body = new std::vector<std::uint8_t>(std::move(asset->body));
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer b) { delete static_cast<std::vector<std::uint8_t>*>(b); }, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
  webkit_uri_scheme_response_set_status(response, 200, nullptr);
  const std::string media_type(asset->media_type);
  webkit_uri_scheme_response_set_content_type(response, media_type.c_str());
  // Also as a header, so that the page's fetch() sees the type.
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Type", media_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  // These drop only this function's references; the response handed to the request keeps the
  // stream and bytes it still needs.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

void register_asset_scheme(WebKitWebContext* context, std::shared_ptr<const assets::AssetProvider> provider) {
  const std::string scheme(kAppScheme);
  // The context owns the ProviderRef and deletes it through this destroy notify. This keeps the
  // provider alive for as long as the scheme stays registered.
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve, new ProviderRef(std::move(provider)),
                                         [](gpointer p) { delete static_cast<ProviderRef*>(p); });
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace tessavane::shell::gtk
