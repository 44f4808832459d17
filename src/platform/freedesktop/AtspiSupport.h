#pragma once

// libatspi with the small RAII helpers its C interface needs. glib names a struct member
// `signals`, which Qt defines as a macro, so the macro is set aside around the include.
#pragma push_macro("signals")
#undef signals
#include <atspi/atspi.h>
#pragma pop_macro("signals")

#include <QString>

// Receives a GError from a call and frees it.
class GErrorHolder final {
public:
    GErrorHolder() = default;
    GErrorHolder(const GErrorHolder&) = delete;
    GErrorHolder& operator=(const GErrorHolder&) = delete;
    ~GErrorHolder() { reset(); }

    // For the next call: drops an earlier error.
    GError** out()
    {
        reset();
        return &error_;
    }
    explicit operator bool() const { return error_ != nullptr; }
    QString message() const { return error_ ? QString::fromUtf8(error_->message) : QString(); }

private:
    void reset()
    {
        if (error_)
            g_error_free(error_);
        error_ = nullptr;
    }
    GError* error_ = nullptr;
};

// Owns one reference to a GObject.
template <typename T> class GObjectRef final {
public:
    explicit GObjectRef(T* object = nullptr) : object_(object) {}
    // A reference of its own to an object someone else holds (null stays null).
    static GObjectRef shared(T* object)
    {
        return GObjectRef(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
    }
    GObjectRef(GObjectRef&& other) noexcept : object_(other.release()) {}
    GObjectRef& operator=(GObjectRef&& other) noexcept
    {
        if (this != &other) {
            reset();
            object_ = other.release();
        }
        return *this;
    }
    GObjectRef(const GObjectRef&) = delete;
    GObjectRef& operator=(const GObjectRef&) = delete;
    ~GObjectRef() { reset(); }

    T* get() const { return object_; }
    T* release()
    {
        T* object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

private:
    void reset()
    {
        if (object_)
            g_object_unref(object_);
        object_ = nullptr;
    }
    T* object_ = nullptr;
};

// Converts and frees a string returned by libatspi (null gives an empty string).
inline QString takeGString(gchar* text)
{
    const QString result = QString::fromUtf8(text);
    g_free(text);
    return result;
}
