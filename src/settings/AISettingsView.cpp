#include "settings/AISettingsView.h"

#include "ai/APIKeyProvider.h"
#include "ai/ConnectionTest.h"
#include "ai/OpenAITransport.h"
#include "core/PreferenceKeys.h"
#include "core/Preferences.h"
#include "core/UserText.h"
#include "platform/CredentialStore.h"
#include "settings/SettingsCard.h"
#include "settings/SettingsStyle.h"
#include "settings/SettingsWindowLog.h"
#include "ui/StyleColor.h"
#include "ui/Theme.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {
const QString addressKey = QString::fromLatin1(PreferenceKeys::apiBaseURL);
const QString useOwnKeyKey = QString::fromLatin1(PreferenceKeys::useCustomAPIKey);
const QString keyService = QString::fromLatin1(APIKeyProvider::keychainService);
const QString keyAccount = QString::fromLatin1(APIKeyProvider::keychainAccount);

// The API root the chat client uses for a stored text: trimmed, the default when empty, without
// trailing slashes.
QString effectiveRoot(const QString& stored)
{
    QString root = stored.trimmed();
    if (root.isEmpty())
        root = QString::fromLatin1(PreferenceDefaults::apiBaseURL);
    while (root.endsWith(QLatin1Char('/')))
        root.chop(1);
    return root;
}

QLineEdit* makeField(const QString& name, const QString& placeholder)
{
    auto* field = new QLineEdit;
    field->setAccessibleName(name);
    field->setPlaceholderText(placeholder);
    field->setClearButtonEnabled(false);
    return field;
}
} // namespace

AISettingsView::AISettingsView(Preferences& preferences, CredentialStore* credentials,
                               APIKeyProvider& keys, QWidget* parent, Layout layout)
    : QWidget(parent), preferences_(preferences), credentials_(credentials), keys_(keys),
      connectionTest_(new ConnectionTest(this))
{
    setAccessibleName(QStringLiteral("AI"));
    QVBoxLayout* column = nullptr;
    if (layout == Layout::page) {
        column =
            SettingsStyle::makeScrollingColumn(this, &scrollArea_, &heading_, QStringLiteral("AI"));
    } else {
        column = new QVBoxLayout(this);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(12);
    }

    const auto addRow = [this](QFormLayout* form, const QString& text, QWidget* field) {
        auto* label = new QLabel(text);
        label->setBuddy(field);
        fieldLabels_.append(label);
        form->addRow(label, field);
    };

    // The server and its models.
    auto* serverCard = new SettingsCard(QStringLiteral("Server"));
    auto* serverForm = new QFormLayout;
    serverForm->setContentsMargins(0, 0, 0, 0);
    serverForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    addressField_ = makeField(QStringLiteral("Server address"),
                              QString::fromLatin1(PreferenceDefaults::apiBaseURL));
    chatModelField_ =
        makeField(QStringLiteral("Chat model"), QString::fromLatin1(PreferenceDefaults::chatModel));
    transcriptionModelField_ =
        makeField(QStringLiteral("Transcription model"),
                  QString::fromLatin1(PreferenceDefaults::transcriptionModel));
    addRow(serverForm, QStringLiteral("Server address"), addressField_);
    addressError_ = new QLabel;
    // Texts from outside (a server's or the keyring's words) are shown as they are, never read
    // as markup.
    addressError_->setTextFormat(Qt::PlainText);
    addressError_->setWordWrap(true);
    addressError_->setVisible(false);
    serverForm->addRow(QString(), addressError_);
    addRow(serverForm, QStringLiteral("Chat model"), chatModelField_);
    addRow(serverForm, QStringLiteral("Transcription model"), transcriptionModelField_);
    if (layout == Layout::embedded) {
        serverForm->setRowVisible(chatModelField_, false);
        serverForm->setRowVisible(transcriptionModelField_, false);
    }
    serverCard->contentLayout()->addLayout(serverForm);
    connect(addressField_, &QLineEdit::editingFinished, this, &AISettingsView::storeAddress);
    connect(addressField_, &QLineEdit::textEdited, this,
            [this] { addressError_->setVisible(false); });
    connect(chatModelField_, &QLineEdit::editingFinished, this,
            [this] { storeModel(chatModelField_, PreferenceKeys::chatModel); });
    connect(transcriptionModelField_, &QLineEdit::editingFinished, this,
            [this] { storeModel(transcriptionModelField_, PreferenceKeys::transcriptionModel); });
    cards_.append(serverCard);

    // The user's own key.
    auto* keyCard = new SettingsCard(QStringLiteral("API Key"));
    ownKeySwitch_ = new QCheckBox(QStringLiteral("Use my own API key"));
    ownKeySwitch_->setAccessibleName(QStringLiteral("Use my own API key"));
    connect(ownKeySwitch_, &QCheckBox::toggled, this,
            [this](bool on) { preferences_.setBool(useOwnKeyKey, on); });
    keyCard->contentLayout()->addWidget(ownKeySwitch_);
    auto* keyRow = new QHBoxLayout;
    keyField_ = makeField(QStringLiteral("API key"), QString::fromLatin1(keyPlaceholderText));
    keyField_->setEchoMode(QLineEdit::Password);
    keyField_->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhNoPredictiveText |
                                   Qt::ImhSensitiveData);
    removeKeyButton_ = new QPushButton(QStringLiteral("Remove Key"));
    removeKeyButton_->setAccessibleName(QStringLiteral("Remove Key"));
    removeKeyButton_->setEnabled(false);
    keyRow->addWidget(keyField_, 1);
    keyRow->addWidget(removeKeyButton_);
    keyCard->contentLayout()->addLayout(keyRow);
    keyStatus_ = new QLabel;
    keyStatus_->setTextFormat(Qt::PlainText);
    keyStatus_->setWordWrap(true);
    keyCard->contentLayout()->addWidget(keyStatus_);
    connect(keyField_, &QLineEdit::editingFinished, this, &AISettingsView::storeKey);
    connect(removeKeyButton_, &QPushButton::clicked, this, &AISettingsView::removeKey);
    cards_.append(keyCard);

    // The connection test.
    auto* testCard = new SettingsCard(QStringLiteral("Connection"));
    auto* testRow = new QHBoxLayout;
    testButton_ = new QPushButton(QStringLiteral("Test Connection"));
    testButton_->setAccessibleName(QStringLiteral("Test Connection"));
    testResult_ = new QLabel;
    testResult_->setTextFormat(Qt::PlainText);
    testResult_->setWordWrap(true);
    testResult_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    testRow->addWidget(testButton_);
    testRow->addWidget(testResult_, 1);
    testCard->contentLayout()->addLayout(testRow);
    connect(testButton_, &QPushButton::clicked, this, &AISettingsView::startTest);
    connect(connectionTest_, &ConnectionTest::finished, this, &AISettingsView::testFinished);
    cards_.append(testCard);

    for (SettingsCard* card : cards_)
        column->addWidget(card);
    if (layout == Layout::page)
        column->addStretch(1);

    if (!credentials_) {
        keyField_->setEnabled(false);
        showKeyMessage(QStringLiteral("No keyring is available to hold a key"), true);
    }
    showStoredValues();
    applyTheme(Theme::current());
}

AISettingsView::~AISettingsView() = default;

void AISettingsView::showStoredValues()
{
    addressField_->setText(preferences_.stringForKey(addressKey).value_or(QString()));
    addressError_->setVisible(false);
    chatModelField_->setText(
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::chatModel))
            .value_or(QString()));
    transcriptionModelField_->setText(
        preferences_.stringForKey(QString::fromLatin1(PreferenceKeys::transcriptionModel))
            .value_or(QString()));
    showOwnKeySwitch(preferences_.boolForKey(useOwnKeyKey));
}

void AISettingsView::showOwnKeySwitch(bool on)
{
    // Showing the stored value is not choosing it.
    const QSignalBlocker quiet(ownKeySwitch_);
    ownKeySwitch_->setChecked(on);
}

void AISettingsView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    showStoredValues();
    askWhetherKeyStored();
}

void AISettingsView::storeAddress()
{
    const QString address = addressField_->text().trimmed();
    if (address.isEmpty()) {
        addressError_->setVisible(false);
        preferences_.remove(addressKey);
        return;
    }
    QString problem;
    switch (OpenAITransport::checkAddress(effectiveRoot(address))) {
    case OpenAITransport::AddressCheck::Accepted:
        break;
    case OpenAITransport::AddressCheck::Invalid:
        problem = QStringLiteral("Invalid URL");
        break;
    case OpenAITransport::AddressCheck::Insecure:
        problem = QStringLiteral("Insecure URL: use https for remote servers");
        break;
    }
    if (!problem.isEmpty() || UserText::hasControlCharacters(address)) {
        if (problem.isEmpty())
            problem = QStringLiteral("Invalid URL");
        addressError_->setText(problem);
        addressError_->setAccessibleName(problem);
        addressError_->setVisible(true);
        qCWarning(lcSettingsWindow).noquote() << "⚠️ Server address refused: " + problem;
        return;
    }
    addressError_->setVisible(false);
    if (addressField_->text() != address)
        addressField_->setText(address);
    preferences_.setString(addressKey, address);
}

void AISettingsView::storeModel(QLineEdit* field, const char* key)
{
    const QString model = field->text().trimmed();
    const QString name = QString::fromLatin1(key);
    if (model.isEmpty() || UserText::hasControlCharacters(model)) {
        // Empty: back to the default, which the placeholder shows.
        field->clear();
        preferences_.remove(name);
        return;
    }
    if (field->text() != model)
        field->setText(model);
    preferences_.setString(name, model);
}

void AISettingsView::storeKey()
{
    const QString typed = keyField_->text();
    if (typed.isEmpty() || !credentials_ || keyBusy_)
        return;
    // The key leaves the field at once: it is never shown again.
    keyField_->clear();
    const QString key = typed.trimmed();
    if (key.isEmpty() || UserText::hasControlCharacters(key)) {
        showKeyMessage(QString::fromLatin1(badKeyText), true);
        return;
    }
    keyBusy_ = true;
    keyField_->setEnabled(false);
    removeKeyButton_->setEnabled(false);
    showKeyMessage(QStringLiteral("Storing the key…"), false);
    const int generation = ++keyGeneration_;
    QPointer<AISettingsView> self(this);
    credentials_->writeAsync(
        keyService, keyAccount, key.toUtf8(),
        [self, generation, prefix = APIKeyProvider::loggablePrefix(key)](bool ok,
                                                                         const QString& error) {
            if (!self)
                return;
            self->keyBusy_ = false;
            self->keyField_->setEnabled(true);
            if (!ok) {
                qCWarning(lcSettingsWindow).noquote() << "❌ The keyring refused the key: " + error;
                self->showKeyMessage(QStringLiteral("The keyring refused the key: ") + error, true);
                return;
            }
            qCInfo(lcSettingsWindow).noquote()
                << "🔑 API key stored in the keyring. Prefix: " + prefix + QStringLiteral("…");
            // Entering a key means using it.
            self->preferences_.setBool(useOwnKeyKey, true);
            self->showOwnKeySwitch(true);
            if (generation == self->keyGeneration_)
                self->showKeyState(true);
        });
}

void AISettingsView::removeKey()
{
    if (!credentials_ || keyBusy_)
        return;
    keyBusy_ = true;
    removeKeyButton_->setEnabled(false);
    keyField_->setEnabled(false);
    const int generation = ++keyGeneration_;
    QPointer<AISettingsView> self(this);
    credentials_->removeAsync(
        keyService, keyAccount, [self, generation](bool ok, const QString& error) {
            if (!self)
                return;
            self->keyBusy_ = false;
            self->keyField_->setEnabled(true);
            if (!ok) {
                self->showKeyMessage(
                    QStringLiteral("The keyring could not remove the key: ") + error, true);
                self->removeKeyButton_->setEnabled(true);
                return;
            }
            qCInfo(lcSettingsWindow) << "🚫 API key removed from the keyring";
            self->preferences_.setBool(useOwnKeyKey, false);
            self->showOwnKeySwitch(false);
            if (generation == self->keyGeneration_)
                self->showKeyState(false);
        });
}

void AISettingsView::askWhetherKeyStored()
{
    if (!credentials_ || keyBusy_)
        return;
    const int generation = ++keyGeneration_;
    QPointer<AISettingsView> self(this);
    // Only whether there is a key: its bytes are dropped here and never reach a widget.
    credentials_->readAsync(
        keyService, keyAccount, [self, generation](const CredentialStore::ReadResult& result) {
            if (!self || generation != self->keyGeneration_ || self->keyBusy_)
                return;
            if (result.data) {
                self->showKeyState(!result.data->trimmed().isEmpty());
                return;
            }
            switch (result.failure) {
            case CredentialStore::ReadFailure::NoItem:
                self->showKeyState(false);
                break;
            case CredentialStore::ReadFailure::Locked:
                self->showKeyMessage(QStringLiteral("The keyring is locked"), true);
                self->removeKeyButton_->setEnabled(true);
                break;
            case CredentialStore::ReadFailure::Unreachable:
                self->showKeyMessage(QStringLiteral("The keyring cannot be reached"), true);
                break;
            }
        });
}

void AISettingsView::showKeyState(bool stored)
{
    keyField_->setPlaceholderText(stored ? QString::fromLatin1(keyStoredText)
                                         : QString::fromLatin1(keyPlaceholderText));
    removeKeyButton_->setEnabled(stored);
    showKeyMessage(stored ? QString::fromLatin1(keyStoredText) : QString::fromLatin1(noKeyText),
                   false);
}

void AISettingsView::showKeyMessage(const QString& message, bool problem)
{
    keyStatus_->setText(message);
    keyStatus_->setAccessibleName(message);
    keyProblem_ = problem;
    styleMessage(keyStatus_, problem);
}

void AISettingsView::startTest()
{
    if (connectionTest_->isRunning() || !testButton_->isEnabled())
        return;
    testButton_->setEnabled(false);
    testResult_->setText(QStringLiteral("Testing…"));
    testResult_->setAccessibleName(testResult_->text());
    testProblem_ = false;
    styleMessage(testResult_, false);
    // The address and key the chat client would use now.
    const QString root = effectiveRoot(preferences_.stringForKey(addressKey).value_or(QString()));
    QPointer<AISettingsView> self(this);
    keys_.currentAPIKey([self, root](const APIKeyProvider::KeyChoice& choice) {
        if (!self)
            return;
        if (choice.keyringFailure) {
            self->testFinished(false, *choice.keyringFailure == CredentialStore::ReadFailure::Locked
                                          ? QStringLiteral("The keyring is locked")
                                          : QStringLiteral("The keyring cannot be reached"));
            return;
        }
        self->connectionTest_->start(root, choice.key);
    });
}

void AISettingsView::testFinished(bool ok, const QString& message)
{
    testButton_->setEnabled(true);
    testResult_->setText(message);
    testResult_->setAccessibleName(message);
    testProblem_ = !ok;
    styleMessage(testResult_, !ok);
    emit connectionTested(ok);
}

void AISettingsView::styleMessage(QLabel* label, bool problem)
{
    const Theme theme = Theme::current();
    const bool dark = Theme::isDarkAppearance();
    label->setFont(theme.caption());
    const QColor color = problem ? (dark ? QColor(0xFF, 0x9F, 0x0A) : QColor(0xC9, 0x34, 0x00))
                                 : theme.secondaryText();
    label->setStyleSheet(QStringLiteral("color: %1;").arg(StyleColor::css(color)));
}

void AISettingsView::applyTheme(const Theme& theme)
{
    using StyleColor::css;
    if (scrollArea_)
        SettingsStyle::styleScrollArea(scrollArea_, theme);
    if (heading_)
        SettingsStyle::styleHeading(heading_, theme);
    for (SettingsCard* card : cards_)
        card->applyTheme(theme);
    for (QLabel* label : fieldLabels_)
        SettingsStyle::styleBodyLabel(label, theme);
    const QString fieldStyle =
        QStringLiteral("QLineEdit { background: %1; color: %2; border: 1px solid %3;"
                       " border-radius: 6px; padding: 3px 6px; }"
                       " QLineEdit:focus { border-color: %4; }"
                       " QLineEdit:disabled { color: %5; }")
            .arg(css(theme.background()), css(theme.primaryText()),
                 css(StyleColor::withAlpha(theme.secondaryText(), 0.4)), css(theme.accent()),
                 css(theme.secondaryText()));
    for (QLineEdit* field : {addressField_, chatModelField_, transcriptionModelField_, keyField_}) {
        field->setFont(theme.body());
        field->setStyleSheet(fieldStyle);
        QPalette colors = field->palette();
        colors.setColor(QPalette::PlaceholderText, theme.secondaryText());
        field->setPalette(colors);
    }
    ownKeySwitch_->setFont(theme.body());
    ownKeySwitch_->setStyleSheet(
        QStringLiteral("QCheckBox { color: %1; }").arg(css(theme.primaryText())));
    for (QPushButton* button : {removeKeyButton_, testButton_}) {
        button->setFont(theme.button());
        button->setStyleSheet(SettingsStyle::buttonStyleSheet(theme));
    }
    styleMessage(addressError_, true);
    styleMessage(keyStatus_, keyProblem_);
    styleMessage(testResult_, testProblem_);
}
