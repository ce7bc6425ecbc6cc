#pragma once

// A libcurl URL handle, owned; for the platform's own sources only.

#include <curl/curl.h>

#include <string>

namespace orvella {

class UrlHandle {
  public:
    UrlHandle() : handle_(curl_url()) {}
    ~UrlHandle() { curl_url_cleanup(handle_); }
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;

    bool Valid() const { return handle_ != nullptr; }

    bool Set(CURLUPart part, const std::string& text, unsigned flags) {
        return handle_ != nullptr && curl_url_set(handle_, part, text.c_str(), flags) == CURLUE_OK;
    }
    // A whole URL, or one relative to the URL set before; any scheme.
    bool SetUrl(const std::string& url) {
        return Set(CURLUPART_URL, url, CURLU_NON_SUPPORT_SCHEME);
    }
    bool Clear(CURLUPart part) {
        return handle_ != nullptr && curl_url_set(handle_, part, nullptr, 0) == CURLUE_OK;
    }

    // False when the part is absent (or curl cannot give it).
    bool Get(CURLUPart part, std::string& text, unsigned flags = 0) {
        char* value = nullptr;
        if (handle_ == nullptr || curl_url_get(handle_, part, &value, flags) != CURLUE_OK ||
            value == nullptr) {
            return false;
        }
        text = value;
        curl_free(value);
        return true;
    }

  private:
    CURLU* handle_;
};

}  // namespace orvella
