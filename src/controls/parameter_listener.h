// A write listener that lives as long as a widget: it is removed when the widget goes, so a
// parameter never calls into a destroyed label or list.
#pragma once

#include <QObject>

#include "params/parameter.h"

namespace zarvo {

inline void listen_while_alive(Parameter& param, QObject* owner, Parameter::Listener listener) {
    const Parameter::ListenerId id = param.add_listener(std::move(listener));
    QObject::connect(owner, &QObject::destroyed, [&param, id] { param.remove_listener(id); });
}

}  // namespace zarvo
