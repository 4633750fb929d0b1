// libcurl, opened the first time a program speaks HTTP (a download, an update check, a call to a
// model or MCP server over HTTP) instead of linked: linked, it and the thirty libraries it pulls
// in (TLS, Kerberos, LDAP, SSH, HTTP/2) were mapped by every run of every program, the idle
// shared host and each short-lived hook among them. Without libcurl these functions fail as
// libcurl does when it cannot start (no handle, CURLE_FAILED_INIT), and the error text says why.
#include <cstdarg>

#include "platform/shared_library.h"

#define CURL_DISABLE_TYPECHECK  // the checking macros would stand in for the definitions below
#pragma GCC visibility push(hidden)
#include <curl/curl.h>
#pragma GCC visibility pop

namespace {

qv::platform::LazyLibrary& libcurl() {
  // Never destroyed: a thread may still finish a transfer while the process exits.
  static auto* const library = new qv::platform::LazyLibrary("libcurl.so.4");
  return *library;
}

}  // namespace

extern "C" {

QV_LAZY_FUNCTION(libcurl(), CURLE_FAILED_INIT, CURLcode, curl_global_init, (long flags), (flags))
QV_LAZY_FUNCTION(libcurl(), nullptr, CURL*, curl_easy_init, (), ())
QV_LAZY_FUNCTION(libcurl(), CURLE_FAILED_INIT, CURLcode, curl_easy_perform, (CURL * handle), (handle))
QV_LAZY_FUNCTION(libcurl(), , void, curl_easy_cleanup, (CURL * handle), (handle))
QV_LAZY_FUNCTION(libcurl(), , void, curl_easy_reset, (CURL * handle), (handle))
QV_LAZY_FUNCTION(libcurl(), , void, curl_free, (void* p), (p))
QV_LAZY_FUNCTION(libcurl(), nullptr, curl_slist*, curl_slist_append, (curl_slist * list, const char* line),
                 (list, line))
QV_LAZY_FUNCTION(libcurl(), , void, curl_slist_free_all, (curl_slist * list), (list))
QV_LAZY_FUNCTION(libcurl(), nullptr, CURLM*, curl_multi_init, (), ())
QV_LAZY_FUNCTION(libcurl(), CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_add_handle, (CURLM * multi, CURL* handle),
                 (multi, handle))
QV_LAZY_FUNCTION(libcurl(), CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_remove_handle, (CURLM * multi, CURL* handle),
                 (multi, handle))
QV_LAZY_FUNCTION(libcurl(), CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_perform, (CURLM * multi, int* running),
                 (multi, running))
QV_LAZY_FUNCTION(libcurl(), CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_poll,
                 (CURLM * multi, curl_waitfd* extra, unsigned int extra_count, int timeout_ms, int* ready),
                 (multi, extra, extra_count, timeout_ms, ready))
QV_LAZY_FUNCTION(libcurl(), nullptr, CURLMsg*, curl_multi_info_read, (CURLM * multi, int* queued), (multi, queued))
QV_LAZY_FUNCTION(libcurl(), CURLM_INTERNAL_ERROR, CURLMcode, curl_multi_cleanup, (CURLM * multi), (multi))
QV_LAZY_FUNCTION(libcurl(), nullptr, CURLU*, curl_url, (), ())
QV_LAZY_FUNCTION(libcurl(), , void, curl_url_cleanup, (CURLU * url), (url))
QV_LAZY_FUNCTION(libcurl(), CURLUE_OUT_OF_MEMORY, CURLUcode, curl_url_get,
                 (CURLU * url, CURLUPart part, char** out, unsigned int flags), (url, part, out, flags))
QV_LAZY_FUNCTION(libcurl(), CURLUE_OUT_OF_MEMORY, CURLUcode, curl_url_set,
                 (CURLU * url, CURLUPart part, const char* value, unsigned int flags), (url, part, value, flags))

const char* curl_easy_strerror(CURLcode code) {
  static auto* const real = reinterpret_cast<decltype(&curl_easy_strerror)>(libcurl().symbol("curl_easy_strerror"));
  if (real == nullptr) return libcurl().why().empty() ? "libcurl has no curl_easy_strerror" : libcurl().why().c_str();
  return real(code);
}

// Every option takes one argument, whose type its number says.
CURLcode curl_easy_setopt(CURL* handle, CURLoption option, ...) {
  static auto* const real = reinterpret_cast<decltype(&curl_easy_setopt)>(libcurl().symbol("curl_easy_setopt"));
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, option);
  CURLcode code;
  if (option < CURLOPTTYPE_OBJECTPOINT) {
    code = real(handle, option, va_arg(args, long));
  } else if (option < CURLOPTTYPE_FUNCTIONPOINT) {
    code = real(handle, option, va_arg(args, void*));
  } else if (option < CURLOPTTYPE_OFF_T) {
    code = real(handle, option, va_arg(args, void (*)()));
  } else if (option < CURLOPTTYPE_BLOB) {
    code = real(handle, option, va_arg(args, curl_off_t));
  } else {
    code = real(handle, option, va_arg(args, void*));
  }
  va_end(args);
  return code;
}

// Every item is read into the one pointer given.
CURLcode curl_easy_getinfo(CURL* handle, CURLINFO info, ...) {
  static auto* const real = reinterpret_cast<decltype(&curl_easy_getinfo)>(libcurl().symbol("curl_easy_getinfo"));
  if (real == nullptr) return CURLE_FAILED_INIT;
  va_list args;
  va_start(args, info);
  const CURLcode code = real(handle, info, va_arg(args, void*));
  va_end(args);
  return code;
}

}  // extern "C"
