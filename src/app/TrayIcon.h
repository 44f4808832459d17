#pragma once

#include <QIcon>

// The status icon: drawn at run time so it needs no image files or image-format plugins.
class TrayIcon final {
public:
    static QIcon create();
};
