// Reaches a widget of a class's form by its object name, as a test that
// drives the widget the way a user would (click it, read what it shows).
#pragma once

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <memory>
#include <stdexcept>
#include <string>

namespace kvtest {

// The named descendant of `parent` of type T*. A missing or differently typed
// widget fails the test at once rather than crashing it later.
template <typename T>
T child(const QObject* parent, const char* name) {
    T found = parent ? parent->findChild<T>(QString::fromLatin1(name)) : nullptr;
    if (!found) {
        const std::string what = std::string("no widget named ") + name;
        ADD_FAILURE() << what;
        throw std::runtime_error(what);
    }
    return found;
}

template <typename T, typename P>
T child(const std::unique_ptr<P>& parent, const char* name) {
    return child<T>(parent.get(), name);
}

}  // namespace kvtest
