#include "oURI.h"

#include <algorithm>

namespace {

// The text after the first occurrence of mark (mark removed), "" without one; text keeps what
// came before it.
std::string SplitOff(std::string& text, char mark) {
    const size_t at = text.find(mark);
    if (at == std::string::npos) return "";
    std::string after = text.substr(at + 1);
    text.erase(at);
    return after;
}

}  // namespace

ToURI::ToURI(const std::string& url) {
    if (!url.empty()) Parse(url);
}

void ToURI::Parse(const std::string& url) {
    *this = ToURI();
    // A backslash is never part of a multi-byte character in UTF-8, so every one is a delimiter.
    URI = url;
    std::replace(URI.begin(), URI.end(), '\\', '/');
    std::string s = URI;

    const size_t scheme = s.find("://");
    const bool hasScheme = scheme != std::string::npos && scheme > 0;
    if (hasScheme) {
        Protocol = s.substr(0, scheme);
        s.erase(0, scheme + 3);
        std::string authority = s;
        const size_t slash = s.find('/');
        if (slash == std::string::npos) {
            s.clear();
        } else {
            authority = s.substr(0, slash);
            s.erase(0, slash + 1);
        }
        if (authority.find('@') != std::string::npos) {
            std::string user = authority;
            authority = SplitOff(user, '@');
            Password = SplitOff(user, ':');
            UserName = user;
            if (UserName.empty()) Password.clear();
        }
        Port = SplitOff(authority, ':');
        Host = authority;
    }

    // The parameters begin at the first "?" (or, without one, the first "="); the folders end at
    // the last "/" before them.
    size_t params = s.find('?');
    if (params == std::string::npos) params = s.find('=');
    const size_t lastSlash = params == std::string::npos ? s.rfind('/') : s.rfind('/', params);
    const size_t folderLength = lastSlash == std::string::npos ? 0 : lastSlash + 1;
    Path = (hasScheme ? "/" : "") + s.substr(0, folderLength);
    if (params != std::string::npos) {
        Document = s.substr(0, params);
        Params = s.substr(params);
    } else {
        Document = s;
    }
    Document.erase(0, std::min(folderLength, Document.size()));
    if (hasScheme) Bookmark = SplitOff(Document, '#');
    if (Bookmark.empty()) Bookmark = SplitOff(Params, '#');
}
