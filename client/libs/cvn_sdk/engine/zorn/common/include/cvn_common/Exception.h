#pragma once

#include <exception>
#include <iosfwd>
#include <string>

// Anything that can print itself on a text stream.
class Printable {
public:
    virtual std::ostream& printOn(std::ostream& os) const = 0;
    virtual ~Printable();
};

// The engine's one exception type for broken invariants and bad input.
class Exception : public std::exception, public Printable {
public:
    Exception();
    explicit Exception(std::string message);
    ~Exception() override;

    const char* what() const noexcept override;
    std::ostream& printOn(std::ostream& os) const override;
    virtual const char* name() const;

    [[noreturn]] static void raise(const std::string& message);
    [[noreturn]] static void raisef(const char* format, ...) __attribute__((format(printf, 1, 2)));

protected:
    std::string m_message;
};

class MemoryException : public Exception {
public:
    explicit MemoryException(unsigned size);
    MemoryException(unsigned oldSize, unsigned newSize);
    const char* name() const override;
};
