#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

namespace Utils {

// Appends printf-formatted text of any length; never cuts.
std::string& strcatf(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));
std::string& _strcatf(std::string& out, const char* format, va_list args);

// Each pair of hex digits becomes one byte; returns length / 2.
uint32_t hex2bin(const char* text, uint32_t length, void* destination);
uint32_t hex2bin(const char* text, void* destination);

char* ip2str(char* buffer, size_t bufferSize, uint32_t address);
uint32_t str2ip(const char* text);
uint32_t str2ip(const char* text, uint32_t length);
// Writes the RFC 5952 text form; out needs 40 bytes.
void ip62str(char* out, const uint8_t address[16]);

// 1: lowest, 2: middle, 3: highest first-in first-out priority.
void setThreadPriotity(std::thread::native_handle_type thread, int priority);

FILE* fopenUTF8(const char* path, const char* mode);
FILE* fopen64UTF8(const char* path, const char* mode);
bool ofOpenUTF8(std::ofstream& stream, const char* path, std::ios_base::openmode mode = std::ios_base::out);
bool ifOpenUTF8(std::ifstream& stream, const char* path, std::ios_base::openmode mode = std::ios_base::in);
int unlinkUTF8(const char* path);

std::string getStackTrace();

}  // namespace Utils
