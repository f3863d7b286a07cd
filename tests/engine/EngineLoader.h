#pragma once

// libtandrel loaded by file name and its exports resolved by name, as the
// main program's binding does it. Each engine test's library record derives
// from this and resolves the exports it calls.

#include <dlfcn.h>

#include <string>

namespace kc::testing {

class EngineLoader {
public:
    enum class Unload { AtEnd, Never };

    // `extraFlags` go to dlopen beside RTLD_NOW | RTLD_LOCAL. With
    // Unload::Never the library stays for the life of the process, as in the
    // program.
    explicit EngineLoader(int extraFlags = 0, Unload unload = Unload::AtEnd)
        : handle(dlopen(KC_BIN_DIR "/libtandrel.so", RTLD_NOW | RTLD_LOCAL | extraFlags)), m_unload(unload)
    {
        if (!handle)
            missing = dlerror();
    }
    ~EngineLoader()
    {
        if (handle && m_unload == Unload::AtEnd)
            dlclose(handle);
    }
    EngineLoader(const EngineLoader&) = delete;
    EngineLoader& operator=(const EngineLoader&) = delete;

    // Looks `name` up; a missing export is added to `missing`.
    template <class F>
    void resolve(F& function, const char* name)
    {
        function = handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
        if (!function)
            missing += std::string(name) + " ";
    }
    bool loaded() const { return handle && missing.empty(); }

    void* const handle;
    std::string missing;

private:
    const Unload m_unload;
};

} // namespace kc::testing
