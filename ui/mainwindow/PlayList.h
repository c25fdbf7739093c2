// Play list panel on the right of the main window, its rows and its list file.
#pragma once

#include <QColor>
#include <QDomDocument>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTableWidgetItem>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;

namespace Ui {
class Play_List;
}

// The table item of a row: carries the entry's data; shows no text itself.
class MediaFileItem : public QTableWidgetItem {
public:
    static constexpr int Type = QTableWidgetItem::UserType + 1;

    MediaFileItem(bool isImage, const QString& fileName, const QString& path, const QString& info,
                  int viewMode);

    bool getIsImage() const { return isImage; }
    void setIsImage(bool value) { isImage = value; }
    QString getFileName() const { return fileName; }
    void setFileName(const QString& value) { fileName = value; }
    QString getPath() const { return path; }
    void setPath(const QString& value) { path = value; }
    QString getInfo() const { return info; }
    void setInfo(const QString& value) { info = value; }
    int getViewMode() const { return viewMode; }
    void setViewMode(int value) { viewMode = value; }

private:
    QString fileName;
    bool isImage;
    QString path;
    QString info;
    int viewMode;  // -1: none recorded
};

// Two-line cell of a row: the name, and the duration / "RTMP" / extension.
class ListFileWidget : public QWidget {
    Q_OBJECT

public:
    ListFileWidget(QWidget* parent, MediaFileItem* item, int columnWidth);

    QLabel* nameLabel;
    QLabel* infoLabel;
    MediaFileItem* item;  // not owned
};

// Cell that holds a row's delete button (shown while the row is hovered).
class DeleteLiseBtn : public QWidget {
    Q_OBJECT

public:
    explicit DeleteLiseBtn(QWidget* parent = nullptr);

    QPushButton* button;
};

// The panel. It decides nothing about playback: the main window handles its
// signals and calls addFile / setFileViewMode / clearCurrentRow as it plays.
// Double-click plays are gated by the main window's drop-ready flag.
class Play_List : public QWidget {
    Q_OBJECT

public:
    explicit Play_List(QWidget* parent);
    ~Play_List() override;

    void setMainWindow(QWidget* window);
    void setFilePath(const QString& path);
    QString getFilePath() const { return filePath; }

    bool loadPlayList();
    bool createPlayList();
    bool savePlayList();

    void addFile(const QString& path, bool isImage, qint64 durationMs, bool makeCurrent);
    void setFileViewMode(const QString& path, int viewMode);
    void clearCurrentRow();
    void highlightCurrentRow();
    int findRow(const QString& path) const;
    void removeRowByPath(const QString& path);
    void addRow(bool isImage, const QString& name, const QString& path, const QString& info,
                int viewMode, bool makeCurrent);

    bool isEmpty() const;
    bool isCurrentStream() const;
    void clearSelectedHighlight();

    int getCurrentRow() const { return currentRow; }
    QTableWidget* getTable() const { return table; }
    MediaFileItem* itemAt(int row) const;
    DeleteLiseBtn* deleteCellAt(int row) const;
    ListFileWidget* fileCellAt(int row) const;

    // "border:none" keeps the styles' button frame away: the button is only its image.
    static constexpr const char* kVisibleDeleteStyle =
        "QPushButton{background-color:transparent; border:none; image: url(:/images/del_file.png); }\n"
        "QPushButton:hover{background-color:transparent; border:none; image: url(:/images/del_file_hover.png); }";
    static constexpr const char* kHiddenDeleteStyle = "QPushButton{background-color:transparent; border:none;}";

signals:
    void AddBtnClicked();
    void StopPlay();
    void StartPlay(QString path, int viewMode);
    void AddFiles(QStringList files);
    void itemEmpty();

public slots:
    void DeleteItem(bool index);
    void SetItemClicke();

private slots:
    void OnRowDoubleClicked(QTableWidgetItem* item);
    void OnRowClicked(QTableWidgetItem* item);
    void playPendingChoice();

protected:
    void enterEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // What failed with the list file, for the notice: creating it at
    // start-up, opening it (to read, or to save over it), or writing it out.
    enum class ListStep { Create, Open, Write };
    static QString failureText(ListStep step, bool outOfSpace);

    bool usablePath() const;
    bool writeDocument(const QDomDocument& doc, bool creating);
    void setDropReady(bool ready);
    bool dropReady() const;
    int rowOfCellWidget(const QObject* widget) const;
    void playRow(int row);

    Ui::Play_List* ui;
    QString filePath;
    QDomDocument document;
    QTableWidget* table;
    int currentRow;
    QColor normalColor;
    QColor highlightColor;
    QList<QPair<QString, int>> pendingViewModes;
    QPointer<QWidget> mainWindow;
    QTimer* idleTimer;
    // A row chosen while the window was still opening the previous choice:
    // played once the window is ready, unless a later choice replaces it.
    QString pendingChoice;
    QTimer* pendingTimer;
};
