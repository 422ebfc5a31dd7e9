#pragma once
// The one seam between the text routines and the platform: conversion between the system ANSI
// code page and UTF-16. The Windows build goes through the system conversion (CodePageWin.cpp);
// the native build, used for fuzzing and benchmarks, has code page 1252 as a table
// (CodePageNative.cpp).
#include <cstdint>

namespace Utils::CodePage {

// The ANSI byte for one UTF-16 code unit: the code page's default character stands for a unit
// that the code page cannot hold as a single byte (never a best-fit look-alike). U+0000 gives 0.
char WideToAnsiByte(char16_t unit);

// The UTF-16 unit for one ANSI byte taken on its own. False when the system cannot convert it
// (for instance a lead byte of a double-byte code page without its trail byte).
bool AnsiByteToWide(unsigned char byte, char16_t& unit);

// True when every character of the ANSI code page is one byte, so that converting a whole
// buffer gives the same units as converting its bytes one by one.
bool AnsiIsSingleByte();

// Converts count bytes to count units in one call. Only meaningful when AnsiIsSingleByte();
// false when the system produced anything but exactly count units (the caller then falls back
// to byte by byte).
bool AnsiBufferToWide(const char* bytes, std::uint32_t count, char16_t* units);

}  // namespace Utils::CodePage
