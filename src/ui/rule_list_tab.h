#pragma once

#include <QWidget>

class QListView;
class QPushButton;

namespace nettoria {

class RuleEditor;

// One rule list on its tab: the check-box list over the list's own model (no copies, so
// thousands of entries scroll at once), Nuovo and Cancella beside it and the description
// below. Everything the controls do is the editor's.
class RuleListTab : public QWidget {
    Q_OBJECT
public:
    explicit RuleListTab(RuleEditor& editor, QWidget* parent = nullptr);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showCurrent(int index);
    void cancella();

    RuleEditor& m_editor;
    QListView* m_list;
    bool m_rowsMoving = false;
};

} // namespace nettoria
