// Small string helpers used throughout the system. Texts are 8-bit strings; positions are
// 1-based, as the system's texts count characters. Comparisons "ignoring case" fold ASCII letters
// only (CompareText). "Blanks" are space characters.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "DateUtils.h"
#include "oDbStLst.h"

// Folders: trailing blanks removed, then the path delimiter "/" appended unless the text already
// ends with it; an empty text (also one of blanks only) stays empty.
std::string AddBackslash(const std::string& s);
// Trailing blanks removed, then one final path delimiter "/" removed.
std::string RemoveBackslash(const std::string& s);
// Appends c unless s ends with it; an empty text stays empty.
std::string IncludeTrailingChar(const std::string& s, char c);
// Removes one final c.
std::string ExcludeTrailingChar(const std::string& s, char c);

std::string TrimRightBlanks(const std::string& s);
std::string TrimBlanks(const std::string& s);
// Removes the leading characters that belong to charSet.
std::string TrimLeftChars(const std::string& s, const std::string& charSet);
// Removes trailing CR and LF characters.
std::string TrimTrailingNewlines(const std::string& s);

// The first n characters (all of them when s is shorter; empty for n <= 0).
std::string LeftStr(const std::string& s, int n);
// The last n characters (all of them when s is shorter; empty for n <= 0).
std::string RightStr(const std::string& s, int n);
// Characters from..to (1-based, inclusive). A to below from means "to the end"; a from beyond
// the length gives empty; a from below 1 counts as 1.
std::string CopyFrom(const std::string& s, int from, int to = 0);
// The first character as a text; empty for an empty s.
std::string FirstChar(const std::string& s);
// The character at 1-based pos, '\0' outside the text.
char CharAt(const std::string& s, int pos);
// 1-based position of the last c in s, 0 when none.
int LastPos(char c, const std::string& s);
// 1-based position of the last occurrence of sub in s, 0 when none (or sub is empty).
int LastPosOf(const std::string& sub, const std::string& s);
int CountChar(char c, const std::string& s);
// Non-overlapping occurrences of sub in s; 0 for an empty sub.
int CountSub(const std::string& sub, const std::string& s, bool caseSensitive = false);

// The comparisons ignore case unless caseSensitive. Note the order: the text searched for first.
bool ContainsText(const std::string& sub, const std::string& s, bool caseSensitive = false);
bool SameText(const std::string& a, const std::string& b, bool caseSensitive = false);
bool StartsText(const std::string& s, const std::string& prefix, bool caseSensitive = false);
bool EndsText(const std::string& s, const std::string& suffix, bool caseSensitive = false);
// True when s equals one of values.
bool MatchesAny(const std::string& s, const std::vector<std::string>& values,
                bool caseSensitive = false);

// The part of s before / after the first sep (with includeSep the separator stays with it).
// When sep is absent (or empty): s itself with keepIfMissing, else empty.
std::string SubstrBefore(const std::string& s, const std::string& sep, bool includeSep = false,
                         bool keepIfMissing = false, bool caseSensitive = false);
std::string SubstrAfter(const std::string& s, const std::string& sep, bool includeSep = false,
                        bool keepIfMissing = false, bool caseSensitive = false);
// The part after the last sep (with includeSep starting with it); empty when sep is absent.
std::string SubstrAfterLast(const std::string& s, char sep, bool includeSep = false);
std::string RemovePrefix(const std::string& s, const std::string& prefix,
                         bool caseSensitive = false);
std::string RemoveSuffix(const std::string& s, const std::string& suffix,
                         bool caseSensitive = false);
// Deletes from the first open to the end of the first close, when open comes before close.
std::string RemoveBetween(const std::string& s, const std::string& open, const std::string& close);

// Replaces every occurrence of oldText; the search goes on after each inserted text, so a
// newText that contains oldText does not loop. An empty oldText changes nothing.
std::string ReplaceText(const std::string& s, const std::string& oldText,
                        const std::string& newText, bool caseSensitive = false);
// Every character of charSet becomes c.
std::string ReplaceChars(const std::string& s, const std::string& charSet, char c);
std::string KeepChars(const std::string& s, const std::string& charSet);
std::string RemoveChars(const std::string& s, const std::string& charSet);
std::string ReverseStr(const std::string& s);
// ASCII letters only; other bytes stay as they are.
std::string UpperCase(const std::string& s);
std::string LowerCase(const std::string& s);

// With a blank fill: s left-aligned in width (a longer s stays whole). With another fill: the
// first width characters, trailing blanks removed, then filled with fill up to width.
std::string PadRight(const std::string& s, int width, char fill = ' ');
// n in decimal, cut to its last width digits and filled with leading "0": ZeroPad(1000, 3) is
// "000".
std::string ZeroPad(int64_t n, int width);
// s filled with leading "0" up to width (a longer s stays whole).
std::string PadLeftZeros(const std::string& s, int width);

std::string IfThen(bool condition, const std::string& whenTrue, const std::string& whenFalse);
int IfThen(bool condition, int whenTrue, int whenFalse);
// The first non-empty text of values, empty when there is none.
std::string FirstNonEmpty(const std::vector<std::string>& values);

// Splits text at sep into a new list that the caller owns. With quoteAware, separators between
// double quotes do not split (the quotes stay in the piece). ignoreCase matches sep and compares
// the list's items without regard to case; sortedUnique gives a sorted list without duplicates.
// Empty pieces are kept, except a final one ("a,,b," gives a, "", b). An empty sep raises
// EStringListError.
std::unique_ptr<TCorStringList> SplitStr(const std::string& text, const std::string& sep,
                                         bool quoteAware = false, bool ignoreCase = false,
                                         bool sortedUnique = false);

// True when every character is a digit and, for length >= 0, the text has that length.
// An empty text answers true (with a logged warning): callers must test emptiness themselves.
bool IsDigits(const std::string& s, int length = -1);
// An integer text: digits with an optional leading "-".
bool IsNumber(const std::string& s);
// The integer value of a number text; 0 for anything else (also one that overflows).
int StrToIntSafe(const std::string& s);

// The date as "yyyymmdd".
std::string DateToYYYYMMDD(TDateTime d);
// "123 bytes", "1.5 KB", "2.00 MB", "1.0 GB" with precision digits after the point.
std::string FormatByteSize(int precision, int64_t size);
// "mrNone" .. "mrAll" for 0..8, else "Unknown " + code.
std::string ModalResultName(int code);
// "True" or "False".
std::string BoolToText(bool b);
// "[" + class name + "] " + message.
std::string ExceptionText(const std::exception& e);
// A new GUID as 32 hexadecimal digits, without braces and dashes.
std::string NewIdString();

// s lies between a and b (in either order, bounds included), by exact byte comparison.
bool InRange(const std::string& s, const std::string& a, const std::string& b);
// 0 <= index < list.Count().
bool ValidIndex(const TStringList& list, int index);
// Frees list and the objects of its items; plain TStringList objects are freed together with
// their own objects. For a TExtStringList only the list is freed (it owns its rows). nullptr is
// allowed.
void FreeStringList(TStringList* list);

// ROT13 of the ASCII letters; other characters unchanged.
std::string Rot13(const std::string& s);
