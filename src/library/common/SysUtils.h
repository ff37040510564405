// Base object and the error model shared by the whole system: exceptions carry a message text and
// report their class name, as the system's messages ("[EConvertError] ...") show it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// Root of the objects that string lists own and that logs describe by class name.
class TObject {
  public:
    virtual ~TObject() = default;
    virtual const char* ClassName() const { return "TObject"; }
};

// Root of the system's exceptions. `Message` is the text shown or logged; where a log or box names
// the class too, it shows "[" + class name + "] " + message.
class Exception : public std::exception {
  public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    // With details: the technical lines (codes, temporary paths) that a person needs only to pass
    // the message on, kept out of the message itself.
    Exception(std::string message, std::string details)
        : message_(std::move(message)), details_(std::move(details)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& Message() const { return message_; }
    const std::string& Details() const { return details_; }
    virtual const char* ClassName() const { return "Exception"; }

  private:
    std::string message_;
    std::string details_;
};

// Declares an exception class that only differs from its parent by its class name.
#define QL_DECLARE_EXCEPTION(Name, Parent)                       \
    class Name : public Parent {                                 \
      public:                                                    \
        using Parent::Parent;                                    \
        const char* ClassName() const override { return #Name; } \
    }

QL_DECLARE_EXCEPTION(EConvertError, Exception);
QL_DECLARE_EXCEPTION(EStringListError, Exception);
QL_DECLARE_EXCEPTION(EListError, Exception);
QL_DECLARE_EXCEPTION(EInOutError, Exception);
QL_DECLARE_EXCEPTION(EIniFileException, Exception);
QL_DECLARE_EXCEPTION(EAssertionFailed, Exception);

// The class name of any exception: ours report their own; others show as the standard type.
std::string ExceptionClassName(const std::exception& e);

// Integer and float conversions as the system's texts use them (decimal point ".", no grouping).
std::string IntToStr(int64_t value);
// Delphi-style integer parse: optional blanks in front, optional sign, decimal digits or "$"/"0x"
// hexadecimal; nothing may follow. Answers false when the text is not such a number or overflows.
bool TryStrToInt64(const std::string& text, int64_t& value);
bool TryStrToInt(const std::string& text, int& value);
int StrToIntDef(const std::string& text, int fallback);
int64_t StrToInt64Def(const std::string& text, int64_t fallback);
// Raises EConvertError "'text' is not a valid integer value" for a text that does not parse.
int StrToInt(const std::string& text);
// The value of a hexadecimal digit in either case (0 to 15); -1 for any other character.
int HexDigitValue(char c);
