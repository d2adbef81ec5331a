#pragma once

#include "app/git_log_results.h"

#include <QString>
#include <QVariantMap>

namespace sorvane::git_log {

// The outcome of one step of a loader: a value, or the reason it failed.
template <typename T> struct Producer_result {
    bool ok = false;
    T value{};
    QString error;
    QString error_code;

    static Producer_result success(T value) { return {true, std::move(value), {}, {}}; }
    static Producer_result failure(QString error, QString error_code)
    {
        return {false, T{}, std::move(error), std::move(error_code)};
    }
};

template <typename T> QVariantMap error_result(const Producer_result<T>& result)
{
    return error_result(result.error, result.error_code);
}

}
