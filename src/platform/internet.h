#pragma once

#include <cstdint>

#include "base/text_conversion.h"

namespace orvella {

// The Internet client in the manner of the handheld's platform, on libcurl.
//
// A root handle (InternetOpen) carries the user agent and the status
// callback; connections and requests made from it inherit both. Every call
// that waits for the network (InternetOpenUrl, HttpSendRequest,
// InternetReadFile) runs on the calling thread and returns a failure, with
// ERROR_INTERNET_OPERATION_CANCELLED, at once when its root handle is closed
// on any thread. Calls report success as bool or a non-null handle; on
// failure GetLastError() (platform/last_error.h) gives the reason:
//
//   ERROR_FILE_NOT_FOUND (2)   the server was reached but gave no usable
//                              answer: it closed or reset the connection,
//                              sent something that is not HTTP, or
//                              redirected more than 10 times or elsewhere
//                              than to http or https
//   ERROR_INTERNET_*           the server could not be reached, or the
//                              exchange was cancelled or timed out
//
// Certificates are always verified against the host name and the system's
// authorities (or the bundle named by ORVELLA_CA_BUNDLE); the flags that
// would ignore a wrong host name or date are accepted and have no effect.
struct InternetHandleTag;
using HINTERNET = InternetHandleTag*;

// Called on the thread of the waiting call, with the context that call was
// given (0 for connections): INTERNET_STATUS_SENDING_REQUEST before a request
// goes out, INTERNET_STATUS_RECEIVING_RESPONSE when it is out and the answer
// is awaited, INTERNET_STATUS_REDIRECT with the new URL as a zero-terminated
// narrow text (infoLength without the zero) before a redirect is followed.
using InternetStatusCallback = void (*)(HINTERNET handle, uintptr_t context, uint32_t status,
                                        const void* info, uint32_t infoLength);

// What InternetSetStatusCallback answers for a handle it does not know.
void InternetInvalidStatusCallback(HINTERNET, uintptr_t, uint32_t, const void*, uint32_t);
inline const InternetStatusCallback INTERNET_INVALID_STATUS_CALLBACK =
    &InternetInvalidStatusCallback;

inline constexpr uint32_t INTERNET_OPEN_TYPE_PRECONFIG = 0;  // proxies from the environment
inline constexpr uint32_t INTERNET_SERVICE_HTTP = 3;
inline constexpr uint32_t INTERNET_STATUS_SENDING_REQUEST = 30;
inline constexpr uint32_t INTERNET_STATUS_RECEIVING_RESPONSE = 40;
inline constexpr uint32_t INTERNET_STATUS_REDIRECT = 110;
inline constexpr uint32_t INTERNET_SCHEME_HTTP = 3;
inline constexpr uint32_t INTERNET_SCHEME_HTTPS = 4;
inline constexpr uint32_t INTERNET_SCHEME_FILE = 5;
inline constexpr uint32_t INTERNET_FLAG_RELOAD = 0x80000000;
inline constexpr uint32_t INTERNET_FLAG_SECURE = 0x00800000;
inline constexpr uint32_t INTERNET_FLAG_IGNORE_CERT_CN_INVALID = 0x00001000;
inline constexpr uint32_t INTERNET_FLAG_IGNORE_CERT_DATE_INVALID = 0x00002000;
// The program's own: send the request (and its redirects) only to addresses
// of the public Internet; one that meets a loopback or private address
// (platform/network_address.h) fails with ERROR_INTERNET_CANNOT_CONNECT
// before anything is sent. Decided by the address connected, not the name.
inline constexpr uint32_t INTERNET_FLAG_PUBLIC_ONLY = 0x00000100;
// A header length meaning "the text is zero-terminated".
inline constexpr uint32_t INTERNET_TEXT_ZERO_TERMINATED = 0xFFFFFFFF;

inline constexpr uint32_t ERROR_INTERNET_TIMEOUT = 12002;
inline constexpr uint32_t ERROR_INTERNET_INVALID_URL = 12005;
inline constexpr uint32_t ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
inline constexpr uint32_t ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
inline constexpr uint32_t ERROR_INTERNET_OPERATION_CANCELLED = 12017;
inline constexpr uint32_t ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
inline constexpr uint32_t ERROR_INTERNET_CANNOT_CONNECT = 12029;
inline constexpr uint32_t ERROR_INTERNET_CONNECTION_ABORTED = 12030;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_DATE_INVALID = 12037;
inline constexpr uint32_t ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
inline constexpr uint32_t ERROR_INTERNET_SECURITY_CHANNEL_ERROR = 12157;
inline constexpr uint32_t ERROR_INTERNET_SEC_INVALID_CERT = 12169;

// A root handle with the user agent. Proxies come from the environment
// (http_proxy, https_proxy, no_proxy) as for every libcurl program; there is
// no other access type. Null only when libcurl cannot be set up.
HINTERNET InternetOpen(WideStringView agent, uint32_t accessType, const char16_t* proxy,
                       const char16_t* proxyBypass, uint32_t flags);

// Installs the callback on a root handle and returns the one installed
// before (null for none); INTERNET_INVALID_STATUS_CALLBACK for a handle that
// is not a root.
InternetStatusCallback InternetSetStatusCallback(HINTERNET internet,
                                                 InternetStatusCallback callback);

// Closes any handle. Closing a root makes every waiting call on it and on
// the handles made from it fail at once; those handles must still be closed
// by their owners. Safe on any thread, also while another thread waits on
// the handle.
bool InternetCloseHandle(HINTERNET handle);

// A GET of an http or https URL, with the header lines (CR LF after each;
// headersLength counts characters, or INTERNET_TEXT_ZERO_TERMINATED).
// Follows up to 10 redirects to http or https, reporting each. Returns once
// the final answer's header has arrived; its body is read with
// InternetReadFile. A complete answer with status 200 is stored in the URL
// cache (platform/url_cache.h) under this URL and, when redirected, under
// the final URL too (the entry under this URL names the final one), when
// InternetReadFile reaches its end. The cache is never read here. Of
// `flags`, only INTERNET_FLAG_PUBLIC_ONLY has an effect; the others are
// accepted for the platform's form.
HINTERNET InternetOpenUrl(HINTERNET internet, WideStringView url, const char16_t* headers,
                          uint32_t headersLength, uint32_t flags, uintptr_t context);

// A connection to host:port for HTTP requests. Nothing goes on the network
// yet; the name is looked up by the first request.
HINTERNET InternetConnect(HINTERNET internet, WideStringView host, uint16_t port,
                          const char16_t* user, const char16_t* password, uint32_t service,
                          uint32_t flags, uintptr_t context);

// A request on a connection: verb, path (with query), HTTP version
// ("HTTP/1.0" or "HTTP/1.1"). INTERNET_FLAG_SECURE makes it https.
HINTERNET HttpOpenRequest(HINTERNET connection, WideStringView verb, WideStringView objectName,
                          WideStringView version, const char16_t* referrer,
                          const char16_t* const* acceptTypes, uint32_t flags, uintptr_t context);

// Sends the request with the header lines and `optional` as its body.
// Redirects are followed as InternetOpenUrl does; a POST answered with 301,
// 302 or 303 goes on as a GET. Returns once the final answer's header has
// arrived. Answers of a request are never stored in the URL cache.
bool HttpSendRequest(HINTERNET request, const char16_t* headers, uint32_t headersLength,
                     const void* optional, uint32_t optionalLength);

// Reads up to bytesToRead bytes of the answer's body, waiting for at least
// one; *bytesRead = 0 with true at the end of the body. False when the
// exchange fails or is cancelled; the bytes read before stay valid.
bool InternetReadFile(HINTERNET request, void* buffer, uint32_t bytesToRead, uint32_t* bytesRead);

}  // namespace orvella
