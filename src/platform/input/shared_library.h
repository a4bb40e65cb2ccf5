#pragma once

#include <string>

// A shared library loaded at run time for an optional component (the head tracker). Main thread only.
namespace platform::input {

class SharedLibrary {
public:
    SharedLibrary() = default;
    // Unloads the library.
    ~SharedLibrary();
    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Loads a library by path or by a name the dynamic loader searches for. False (with the loader's
    // reason in Error()) when it cannot be loaded; a library already open is unloaded first.
    bool Open(const char* name);
    void Close();
    bool IsOpen() const { return handle_ != nullptr; }
    // The address of an exported symbol, null when the library is not open or lacks it.
    void* Symbol(const char* name) const;
    const char* Error() const { return error_.c_str(); }

private:
    void* handle_ = nullptr;
    std::string error_;
};

} // namespace platform::input
