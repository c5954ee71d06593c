#pragma once

#include <string>

// A system library opened when it is first wanted instead of linked, so that the runs that never
// need it load neither it nor what it depends on. It is never closed: the functions taken from it
// stay valid for the life of the process. Error() keeps the first failure, as "cannot load libzip:
// <reason>" or "libzip lacks zip_open"; a function asked of a library that did not open stays null.
class OnDemandLibrary
{
public:
    // `file` is the name the dynamic loader looks for; `name` is how the error texts call it.
    OnDemandLibrary(const char* file, const char* name);

    // Sets `function` to the library's `symbol`, null when it has none.
    template <typename Function>
    void Take(const char* symbol, Function& function)
    {
        function = reinterpret_cast<Function>(Find(symbol));
    }

    // Empty while the library opened and held every function asked of it.
    const std::string& Error() const { return m_Error; }

private:
    void* Find(const char* symbol);

    void* m_Handle = nullptr;
    std::string m_Name;
    std::string m_Error;
};
