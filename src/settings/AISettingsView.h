#pragma once

#include <QList>
#include <QWidget>

class APIKeyProvider;
class ConnectionTest;
class CredentialStore;
class Preferences;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class SettingsCard;
class Theme;

// The AI page: the server's address, the chat and transcription models, the user's own API key
// and a connection test.
//
// Fields are stored when editing finishes. An address that is neither https nor http to a
// loopback host is refused in place and not stored. The key goes to the keyring only, never to
// the preferences, and is never shown again: the field says whether one is stored. A key with
// a line break or another control character is refused.
class AISettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr const char* keyStoredText = "A key is stored";
    static constexpr const char* noKeyText = "No key stored";
    static constexpr const char* keyPlaceholderText = "Enter your API key";
    static constexpr const char* badKeyText =
        "The key must be one line, without control characters";

    enum class Layout {
        // The settings window's page: a heading and everything, scrolling.
        page,
        // Inside another window's flow (the tour): the address, the key and the test only, no
        // heading, no scrolling of its own; the models keep their stored values.
        embedded,
    };

    // credentials null: no keyring, the key cannot be entered.
    AISettingsView(Preferences& preferences, CredentialStore* credentials, APIKeyProvider& keys,
                   QWidget* parent = nullptr, Layout layout = Layout::page);
    ~AISettingsView() override;

    QLineEdit* addressField() const { return addressField_; }
    // Why the address was refused; hidden when it was not.
    QLabel* addressError() const { return addressError_; }
    QLineEdit* chatModelField() const { return chatModelField_; }
    QLineEdit* transcriptionModelField() const { return transcriptionModelField_; }
    QCheckBox* ownKeySwitch() const { return ownKeySwitch_; }
    QLineEdit* keyField() const { return keyField_; }
    QPushButton* removeKeyButton() const { return removeKeyButton_; }
    // Whether a key is stored, or what went wrong with the keyring.
    QLabel* keyStatus() const { return keyStatus_; }
    QPushButton* testButton() const { return testButton_; }
    QLabel* testResult() const { return testResult_; }
    ConnectionTest& connectionTest() const { return *connectionTest_; }

    void applyTheme(const Theme& theme);

signals:
    // A connection test ended; its words are in testResult().
    void connectionTested(bool ok);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void showStoredValues();
    void showOwnKeySwitch(bool on);
    void storeAddress();
    void storeModel(QLineEdit* field, const char* key);
    void storeKey();
    void removeKey();
    void askWhetherKeyStored();
    void showKeyState(bool stored);
    void showKeyMessage(const QString& message, bool problem);
    void startTest();
    void testFinished(bool ok, const QString& message);
    void styleMessage(QLabel* label, bool problem);

    Preferences& preferences_;
    CredentialStore* credentials_;
    APIKeyProvider& keys_;
    ConnectionTest* connectionTest_;

    QScrollArea* scrollArea_ = nullptr;
    QLabel* heading_ = nullptr;
    QList<SettingsCard*> cards_;
    QList<QLabel*> fieldLabels_;
    QList<QLabel*> captions_;
    QLineEdit* addressField_ = nullptr;
    QLabel* addressError_ = nullptr;
    QLineEdit* chatModelField_ = nullptr;
    QLineEdit* transcriptionModelField_ = nullptr;
    QCheckBox* ownKeySwitch_ = nullptr;
    QLineEdit* keyField_ = nullptr;
    QPushButton* removeKeyButton_ = nullptr;
    QLabel* keyStatus_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QLabel* testResult_ = nullptr;
    bool keyProblem_ = false;
    bool testProblem_ = false;
    bool keyBusy_ = false;
    // Counts keyring questions, so a late answer about an older state is ignored.
    int keyGeneration_ = 0;
};
