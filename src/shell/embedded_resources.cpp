/*
 * Finds an embedded resource by exact name with a linear scan; the first match wins.
 */
#include "shell/embedded_resources.h"

namespace corvane {

const EmbeddedResource* ResourceTable::Find(std::string_view name) const {
    for (const EmbeddedResource& resource : resources_) {
        if (name == resource.name) {
            return &resource;
        }
    }
    return nullptr;
}

}  // namespace corvane
