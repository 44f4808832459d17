#include "onboarding/OnboardingLog.h"

Q_LOGGING_CATEGORY(lcOnboarding, "quillfen.onboarding", QtInfoMsg)
