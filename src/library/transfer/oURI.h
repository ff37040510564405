// A small URL splitter: protocol, user information, host, port, path, document, parameters and
// bookmark of an address, after the rules the update sites' addresses were always read by.
#pragma once

#include <string>

class ToURI {
  public:
    // Parses url unless it is empty.
    explicit ToURI(const std::string& url = "");
    // Clears every field and splits url (backslashes read as "/").
    void Parse(const std::string& url);

    std::string Document;  // the file part, without path, parameters and bookmark
    std::string Protocol;  // before "://"; empty without it
    std::string URI;       // the whole address with "/" for every backslash
    std::string Port;      // after the host's ":"; empty without it
    // "/" + the folders, ending with "/" when there are any; without "://" the folders alone.
    std::string Path;
    std::string Host;
    std::string Bookmark;  // after "#"
    std::string UserName;  // the user information before ":"
    std::string Password;  // after ":"; empty whenever UserName is
    std::string Params;    // from the "?" (or "=") on, without the bookmark
};
