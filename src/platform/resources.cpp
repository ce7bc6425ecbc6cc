/*
 * Looks resources up in a ResourceModule. Each Find call picks one table of the module through a
 * pointer to member and scans it for the number, so each kind has its own numbers. LoadString
 * copies a found string out.
 */
#include "platform/resources.h"

#include "platform/internal/bounded_text.h"
#include "platform/last_error.h"

namespace orvella {
namespace {

// Linear scan that returns the first match, so of two entries with one id the earlier wins; a hit
// leaves the last error as it was.
template <typename Resource>
const Resource* FindById(std::span<const Resource> resources, uint32_t id) {
    for (const Resource& resource : resources) {
        if (resource.id == id) {
            return &resource;
        }
    }
    SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    return nullptr;
}

// The module's table of one kind; empty for a null instance.
template <typename Resource>
std::span<const Resource> TableOf(HINSTANCE instance,
                                  std::span<const Resource> ResourceModule::*table) {
    // A null instance gives an empty table, so the search fails with ERROR_RESOURCE_NAME_NOT_FOUND
    // instead of dereferencing null.
    return instance == nullptr ? std::span<const Resource>{} : instance->*table;
}

}  // namespace

uint32_t LoadString(HINSTANCE instance, uint32_t id, std::span<char16_t> buffer) {
    const StringResource* string = FindString(instance, id);
    if (string == nullptr) {
        return 0;
    }
    // Checked after the lookup, so a missing string reports not found even when the buffer is
    // empty.
    if (buffer.empty()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    return CopyToBuffer(string->text, buffer);
}

const StringResource* FindString(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::strings), id);
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::dialogs), id);
}

const MenuResource* FindMenu(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::menus), id);
}

const MenuBarResource* FindMenuBar(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::menuBars), id);
}

const BitmapResource* FindBitmap(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::bitmaps), id);
}

const AcceleratorTable* FindAcceleratorTable(HINSTANCE instance, uint32_t id) {
    return FindById(TableOf(instance, &ResourceModule::accelerators), id);
}

}  // namespace orvella
