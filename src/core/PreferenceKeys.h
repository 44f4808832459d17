#pragma once

// Every key of the per-user preference store, in one place. Readers apply their own default
// for an absent key; nothing registers defaults with the store.
namespace PreferenceKeys {
inline constexpr const char* hasLaunchedBefore = "quillfen_has_launched_before";
inline constexpr const char* onboardingDone = "quillfen_onboarding_done";
inline constexpr const char* launchAtLogin = "quillfen_launch_at_login";
inline constexpr const char* appearanceOverride = "quillfen_appearance_override";
inline constexpr const char* defaultLanguage = "quillfen_default_language";
inline constexpr const char* shortcutCorrectText = "quillfen_shortcut_correct_text";
inline constexpr const char* shortcutCommandPalette = "quillfen_shortcut_command_palette";
inline constexpr const char* shortcutDictation = "quillfen_shortcut_dictation";
inline constexpr const char* selectedMicrophoneDevice = "quillfen_selected_microphone_device";
inline constexpr const char* useCustomAPIKey = "quillfen_use_custom_api_key";
inline constexpr const char* savedPrompts = "SavedPrompts";

// Linux build additions.
inline constexpr const char* apiBaseURL = "quillfen_api_base_url";
inline constexpr const char* chatModel = "quillfen_chat_model";
inline constexpr const char* transcriptionModel = "quillfen_transcription_model";
inline constexpr const char* terminalClasses = "quillfen_terminal_classes";
inline constexpr const char* lastUpdateCheck = "quillfen_last_update_check";
// How long finished runs are kept: "off", or days ("1", "7", "30").
inline constexpr const char* historyRetention = "quillfen_history_retention";
// The user's words and names for dictation, one per line.
inline constexpr const char* dictationVocabulary = "quillfen_dictation_vocabulary";
} // namespace PreferenceKeys

// Values used when the matching key is absent.
namespace PreferenceDefaults {
inline constexpr const char* defaultLanguage = "English";
inline constexpr const char* apiBaseURL = "https://api.openai.com/v1";
inline constexpr const char* chatModel = "gpt-5.4-mini";
inline constexpr const char* transcriptionModel = "whisper-1";
} // namespace PreferenceDefaults
