#pragma once

#include "prompts/CommandOption.h"

#include <QList>
#include <QString>

#include <optional>

// What the command palette shows, without any widget: all rows, the rows that pass the typed
// text, the selected one, and whether the palette is in free-form prompt mode with its texts.
//
// A row passes when its lower-cased title, or else its lower-cased action, contains the
// lower-cased query (not trimmed). Rows keep their order; there is no ranking. Every filtering
// selects the first row; moving wraps around at both ends. When no row passes and the trimmed
// query is not empty, the palette is in prompt mode and Return sends the query itself.
class CommandPaletteState final {
public:
    static constexpr int promptPreviewLength = 40;

    // The palette's rows: the prompts' rows followed by "Edit Prompts" and "Settings".
    static QList<CommandOption> paletteRows(const QList<CommandOption>& promptRows);

    // Replaces all rows; the current query still applies and the first row is selected.
    void setCommandOptions(QList<CommandOption> options);
    // Filters with a new query and selects the first row.
    void setQuery(const QString& query);

    const QString& query() const { return query_; }
    const QList<CommandOption>& commandOptions() const { return commandOptions_; }
    const QList<CommandOption>& filteredOptions() const { return filteredOptions_; }
    int selectedIndex() const { return selectedIndex_; }
    // The selected row; absent when no row passes.
    std::optional<CommandOption> selectedOption() const;

    // Moves the selection by step (+1 down, -1 up), wrapping around. False when there is no row.
    bool moveSelection(int step);
    // Selects a row of the filtered list (a click); false when out of range.
    bool select(int index);

    // What Return sends: the selected row, or in prompt mode the free-form row with the trimmed
    // query. Absent when there is neither (only white space typed and nothing matches).
    std::optional<CommandOption> commandToExecute() const;

    bool isPromptMode() const;
    // The hint line under the list.
    QString hintText() const;
    // The capsule's text in prompt mode.
    QString capsuleText() const;
    // The search field's placeholder.
    QString placeholderText() const;

private:
    struct Row {
        QString lowerTitle;
        QString lowerAction;
    };

    void filter();
    QString trimmedQuery() const { return query_.trimmed(); }

    QList<CommandOption> commandOptions_;
    QList<Row> rows_;
    QList<CommandOption> filteredOptions_;
    QString query_;
    int selectedIndex_ = 0;
};
