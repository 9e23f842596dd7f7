#pragma once
// Byte buffers in little-endian order: a growing writer and a reader with a position.

#include <bit>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zarfo::core {

static_assert(std::endian::native == std::endian::little, "numbers are copied as they lie");

// Raised by ByteReader when fewer bytes remain than a read needs.
class StreamError : public std::runtime_error {
public:
    static constexpr const char* text = "not enough data in stream";

    StreamError() : std::runtime_error(text) {}
    // The same error said of what was read: "<source>: not enough data in stream".
    explicit StreamError(const std::string& source) : std::runtime_error(source + ": " + text) {}
};

class ByteWriter {
public:
    template <class T>
        requires std::is_arithmetic_v<T>
    void put(T value) {
        const auto at = bytes_.size();
        bytes_.resize(at + sizeof value);
        std::memcpy(bytes_.data() + at, &value, sizeof value);
    }
    void putBytes(std::string_view data) { bytes_.insert(bytes_.end(), data.begin(), data.end()); }
    void putBytes(std::span<const std::uint8_t> data) {
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }
    // Room for `n` bytes in all, for a writer that knows its size ahead.
    void reserve(std::size_t n) { bytes_.reserve(n); }
    // Empties the buffer and keeps its memory for what comes next.
    void clear() { bytes_.clear(); }

    const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::size_t size() const { return bytes_.size(); }
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

// Reads from bytes that it does not own; they must outlive the reader.
class ByteReader {
public:
    explicit ByteReader(std::span<const std::uint8_t> data) : data_(data) {}

    template <class T>
        requires std::is_arithmetic_v<T>
    T get() {
        need(sizeof(T));
        T value;
        std::memcpy(&value, data_.data() + pos_, sizeof value);
        pos_ += sizeof value;
        return value;
    }
    // The next n bytes, viewed in place.
    std::string_view getBytes(std::size_t n) {
        need(n);
        std::string_view s(reinterpret_cast<const char*>(data_.data()) + pos_, n);
        pos_ += n;
        return s;
    }

    std::size_t position() const { return pos_; }
    std::size_t size() const { return data_.size(); }
    std::size_t remaining() const { return data_.size() - pos_; }
    bool atEnd() const { return pos_ == data_.size(); }

private:
    void need(std::size_t n) const {
        if (n > remaining()) throw StreamError();
    }
    std::span<const std::uint8_t> data_;
    std::size_t pos_ = 0;
};

}  // namespace zarfo::core
