// Files compiled into the program as byte arrays (cmake/EmbedFiles.cmake writes the tables), looked
// up by name. Read-only and alive for the whole process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace corvane {

struct EmbeddedResource {
    const char* name;
    const std::uint8_t* data;
    std::size_t size;

    std::span<const std::uint8_t> Bytes() const { return {data, size}; }
};

class ResourceTable {
  public:
    ResourceTable() = default;
    explicit ResourceTable(std::span<const EmbeddedResource> resources) : resources_(resources) {}

    // The resource of exactly that name, or nullptr.
    const EmbeddedResource* Find(std::string_view name) const;

  private:
    std::span<const EmbeddedResource> resources_;
};

}  // namespace corvane
