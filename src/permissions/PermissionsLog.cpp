#include "permissions/PermissionsLog.h"

Q_LOGGING_CATEGORY(lcPermissions, "quillfen.permissions", QtInfoMsg)
