/*
 * Keeps the list of media files in a table, plays the row the user picks and stores the list as
 * XML. The table is the working copy: loading fills it from the file, and saving builds a new
 * document from its rows. A double click passes through the window's drop-ready flag, is held back
 * while another opening runs, and ends in the StartPlay signal. currentRow names the playing row
 * and must be adjusted whenever rows above it go. The row's text colour marks it as well, and
 * deletion relies on that colour. setFilePath has to supply a .plist path before the list can be
 * loaded, created or saved.
 */
#include "ui/mainwindow/PlayList.h"

#include "resources/KvResources.h"
#include "base/Logger.h"
#include "ui/common/Feedback.h"
#include "ui/common/FileFailure.h"
#include "ui/common/MainWindowHost.h"
#include "ui_play_list.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextStream>
#include <QTime>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr int kRowHeight = 50;
constexpr int kColumnCount = 6;
// From left to right: spacer, play icon, file, delete button, spacer. The sixth column has no
// entry here and keeps the table's default width.
constexpr int kColumnWidths[] = {10, 15, 200, 65, 5};
constexpr int kItemColumn = 2;
constexpr int kDeleteColumn = 3;
// How often a choice waiting for the window looks whether it may play.
constexpr int kPendingCheckMs = 50;
const char* const kPlayIcon = ":/images/play_hover.png";

const char* const kTableStyle =
    "QTableWidget#list_{ font: 12px; background-color:rgba(0, 0, 0, 178); icon-size:10px; }\n"
    "QTableWidget#list_::item{font:12px; border-bottom: 1px solid rgba(255, 255, 255, 31);\n"
    "height:50px;}\n"
    "QTableWidget#list_::item:selected{background-color:rgba(255, 255, 255, 31);}\n"
    "QTableWidget#list_::item:!focus:selected{\n"
    "background-color:rgba(255, 255, 255, 31);\n"
    "color:#ffffff;}\n"
    "QTableWidget#list_::item:focus:selected{\n"
    "background-color:rgba(255, 255, 255, 31);\n"
    "color:#ffffff;}";

QString childText(const QDomElement& parent, const QString& name) {
    return parent.firstChildElement(name).text();
}

// The second line of a row: the suffix for an image, "RTMP" for a duration of -1, otherwise a
// clock time, so 3725000 ms reads 01:02:05. The word "RTMP" is more than a label: playRow and
// isCurrentStream recognise a stream by it, and it is saved with the list.
QString infoText(const QString& path, bool isImage, qint64 durationMs) {
    if (isImage) return path.section('.', -1);
    if (durationMs == -1) return "RTMP";
    // Time of day: a duration of a day or more wraps around.
    return QTime(0, 0).addMSecs(static_cast<qint32>(durationMs & 0xffffffff)).toString("hh:mm:ss");
}

}  // namespace

MediaFileItem::MediaFileItem(bool isImage, const QString& fileName, const QString& path,
                             const QString& info, int viewMode)
    : QTableWidgetItem(Type),
      fileName(fileName),
      isImage(isImage),
      path(path),
      info(info),
      viewMode(viewMode) {
    setForeground(QColor(255, 255, 255));
}

ListFileWidget::ListFileWidget(QWidget* parent, MediaFileItem* item, int columnWidth)
    : QWidget(parent), nameLabel(new QLabel(this)), infoLabel(new QLabel(this)), item(item) {
    QFont font("Microsoft YaHei");
    font.setPixelSize(12);
    nameLabel->setStyleSheet(
        "border: none; background-color:transparent; font:12px; color: #ffffff; height: 30;");
    nameLabel->setFont(font);
    const QString name = item->getFileName();
    const QFontMetrics metrics(font);
    // The 5 pixels taken off are the layout's left margin: a 200 pixel column leaves 195 for the
    // name. A shortened name can still be read in full in the tooltip.
    if (metrics.horizontalAdvance(name) > columnWidth - 5)
        nameLabel->setText(metrics.elidedText(name, Qt::ElideRight, columnWidth - 5));
    else
        nameLabel->setText(name);

    infoLabel->setStyleSheet(
        "border: none; background-color:transparent; font:10px; color: #868989; height: 20;");
    infoLabel->setFont(QFont("Microsoft YaHei"));
    infoLabel->setText(item->getInfo());

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(5, 5, 0, 5);
    // An image shows its name alone, centred in the row. A video or stream puts the name against
    // the info line below it.
    if (item->getIsImage()) {
        layout->addWidget(nameLabel, 0, Qt::AlignLeft | Qt::AlignVCenter);
        infoLabel->hide();
    } else {
        layout->addWidget(nameLabel, 0, Qt::AlignLeft | Qt::AlignBottom);
        layout->addWidget(infoLabel, 0, Qt::AlignLeft | Qt::AlignTop);
    }
    setToolTip(name);
}

DeleteLiseBtn::DeleteLiseBtn(QWidget* parent) : QWidget(parent), button(new QPushButton(this)) {
    button->setFixedSize(16, 16);
    button->setStyleSheet(Play_List::kHiddenDeleteStyle);
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    // The margin of 40 and the button's 16 pixels make 56, which fits the 65 pixel delete column.
    layout->setContentsMargins(40, 0, 0, 0);
    layout->addWidget(button);
}

Play_List::Play_List(QWidget* parent)
    : QWidget(parent),
      ui(new Ui::Play_List),
      table(nullptr),
      currentRow(0),
      normalColor(255, 255, 255, 255),
      highlightColor(255, 232, 7, 255),
      mainWindow(parent),
      idleTimer(nullptr),
      pendingTimer(new QTimer(this)) {
    kvInitResources();
    ui->setupUi(this);
    table = ui->list_;
    setAcceptDrops(true);
    setWindowOpacity(0.7);
    table->setStyleSheet(kTableStyle);
    table->setFocusPolicy(Qt::NoFocus);
    table->setSortingEnabled(false);
    table->setColumnCount(kColumnCount);
    // The narrow spacer columns are below the style's default minimum section size.
    table->horizontalHeader()->setMinimumSectionSize(0);
    for (int c = 0; c < int(std::size(kColumnWidths)); ++c) table->setColumnWidth(c, kColumnWidths[c]);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);

    idleTimer = new QTimer();
    idleTimer->setInterval(1000);
    connect(idleTimer, &QTimer::timeout, this, &Play_List::SetItemClicke);
    pendingTimer->setInterval(kPendingCheckMs);
    connect(pendingTimer, &QTimer::timeout, this, &Play_List::playPendingChoice);

    connect(table, &QTableWidget::itemDoubleClicked, this, &Play_List::OnRowDoubleClicked);
    connect(table, &QTableWidget::itemClicked, this, &Play_List::OnRowClicked);
    connect(ui->add_btn_, &QPushButton::clicked, this, &Play_List::AddBtnClicked);
}

Play_List::~Play_List() {
    // This timer was made without a parent, so Qt would not free it. pendingTimer is a child of
    // the widget and goes with it.
    delete idleTimer;
    delete ui;
}

void Play_List::setMainWindow(QWidget* window) { mainWindow = window; }

void Play_List::setFilePath(const QString& path) {
    // Any other path is ignored without notice, and the one set earlier stays in use.
    if (!path.isEmpty() && path.endsWith(".plist")) filePath = path;
}

bool Play_List::usablePath() const { return !filePath.isEmpty() && filePath.endsWith(".plist"); }

// Returns null for a row outside the table, including the -1 that stands for no current row, and
// for a cell holding a plain item. Callers can therefore pass currentRow unchecked, but must test
// the result.
MediaFileItem* Play_List::itemAt(int row) const {
    QTableWidgetItem* item = table->item(row, kItemColumn);
    return item && item->type() == MediaFileItem::Type ? static_cast<MediaFileItem*>(item) : nullptr;
}

// Null for a row outside the table, which lets eventFilter pass on a failed search without a check
// of its own.
DeleteLiseBtn* Play_List::deleteCellAt(int row) const {
    return qobject_cast<DeleteLiseBtn*>(table->cellWidget(row, kDeleteColumn));
}

ListFileWidget* Play_List::fileCellAt(int row) const {
    return qobject_cast<ListFileWidget*>(table->cellWidget(row, kItemColumn));
}

void Play_List::addRow(bool isImage, const QString& /*name*/, const QString& path,
                       const QString& info, int viewMode, bool makeCurrent) {
    // The name passed in is not used; the row shows what follows the last native separator of the
    // path. A path written with other separators would appear whole.
    const QString fileName = path.section(QDir::separator(), -1);
    auto* item = new MediaFileItem(isImage, fileName, path, info, viewMode);
    auto* fileCell = new ListFileWidget(nullptr, item, table->columnWidth(kItemColumn));
    auto* deleteCell = new DeleteLiseBtn();
    // A click leaves the button checked, and that state is how DeleteItem finds the row. The
    // button stores no row number, since numbers change as rows go.
    deleteCell->button->setCheckable(true);
    connect(deleteCell->button, &QPushButton::clicked, this, &Play_List::DeleteItem);
    fileCell->installEventFilter(this);
    deleteCell->installEventFilter(this);

    const int row = table->rowCount();
    // The row has to exist before its cells are set, because the table does not take an item for a
    // row it lacks. Once set, items and cell widgets belong to the table and are deleted with the
    // row.
    table->setRowCount(row + 1);
    table->setRowHeight(row, kRowHeight);
    for (int c : {0, 4, 5, 1}) table->setItem(row, c, new QTableWidgetItem());
    table->setItem(row, kItemColumn, item);
    table->setCellWidget(row, kItemColumn, fileCell);
    table->setCellWidget(row, kDeleteColumn, deleteCell);

    if (makeCurrent) {
        currentRow = row;
        highlightCurrentRow();
    }
}

// Each path is listed once. Adding a known path changes nothing in its row and at most makes that
// row current.
void Play_List::addFile(const QString& path, bool isImage, qint64 durationMs, bool makeCurrent) {
    const int existing = findRow(path);
    if (existing >= 0) {
        if (makeCurrent) {
            currentRow = existing;
            highlightCurrentRow();
        }
        return;
    }
    int viewMode = -1;
    for (int i = 0; i < pendingViewModes.size(); ++i) {
        if (pendingViewModes[i].first == path) {
            // The remembered mode is used up here, so it applies to one adding of the file.
            // Without one the row starts with -1.
            viewMode = pendingViewModes.takeAt(i).second;
            break;
        }
    }
    addRow(isImage, path.section(QDir::separator(), -1), path, infoText(path, isImage, durationMs),
           viewMode, makeCurrent);
}

// Paths are compared exactly, letter case included.
int Play_List::findRow(const QString& path) const {
    for (int r = 0; r < table->rowCount(); ++r) {
        const MediaFileItem* item = itemAt(r);
        if (!item) return -1;
        if (item->getPath() == path) return r;
    }
    return -1;
}

void Play_List::setFileViewMode(const QString& path, int viewMode) {
    Logger::error(" Play_List :: Save file to playList.");
    for (int r = 0; r < table->rowCount(); ++r) {
        if (MediaFileItem* item = itemAt(r); item && item->getPath() == path) {
            item->setViewMode(viewMode);
            return;
        }
    }
    // A file not yet listed has its mode kept aside until addFile creates the row.
    pendingViewModes.append({path, viewMode});
}

void Play_List::removeRowByPath(const QString& path) {
    const int row = findRow(path);
    if (row < 0) return;
    table->removeRow(row);
    // Rows below the removed one move up: with row 5 current, removing row 2 makes it row 4.
    if (currentRow > row) --currentRow;
}

void Play_List::clearCurrentRow() {
    // No row has the number -1, so the redraw takes the mark off every row.
    currentRow = -1;
    highlightCurrentRow();
}

// Goes through the whole table and not just the new row, so the former mark disappears without
// anyone recording where it was. Call it after each change of currentRow that should be visible.
void Play_List::highlightCurrentRow() {
    table->clearSelection();
    if (QTableWidgetItem* first = table->item(currentRow, 0))
        table->scrollToItem(first, QAbstractItemView::PositionAtCenter);
    for (int r = 0; r < table->rowCount(); ++r) {
        QTableWidgetItem* iconItem = table->item(r, 1);
        MediaFileItem* item = itemAt(r);
        ListFileWidget* fileCell = fileCellAt(r);
        if (!iconItem || !item || !fileCell || !deleteCellAt(r)) continue;
        if (r == currentRow) {
            // This colour is also read as state: DeleteItem and clearSelectedHighlight take the
            // row that carries it for the playing one. A change of colour must keep the two
            // colours different.
            item->setForeground(highlightColor);
            fileCell->nameLabel->setStyleSheet("color:#ffe807;");
            iconItem->setIcon(QIcon(kPlayIcon));
            iconItem->setSizeHint(QSize(16, 18));
        } else {
            item->setForeground(normalColor);
            fileCell->nameLabel->setStyleSheet("color:#ffffff;");
            iconItem->setIcon(QIcon());
        }
    }
}

bool Play_List::isEmpty() const { return table->rowCount() == 0; }

bool Play_List::isCurrentStream() const {
    const MediaFileItem* item = itemAt(currentRow);
    return item && item->getInfo() == "RTMP";
}

void Play_List::clearSelectedHighlight() {
    const auto selected = table->selectionModel()->selectedRows();
    for (const QModelIndex& index : selected) {
        MediaFileItem* item = itemAt(index.row());
        // Selected rows that are not marked as playing are left alone.
        if (!item || item->foreground().color() != highlightColor) continue;
        item->setForeground(normalColor);
        if (QTableWidgetItem* iconItem = table->item(index.row(), 1)) iconItem->setIcon(QIcon());
    }
}

bool Play_List::dropReady() const {
    const MainWindowHost* host = MainWindowHost::of(mainWindow);
    // Without a host window the list counts as not ready, so a double click waits instead of
    // playing.
    return host && host->isDropReady();
}

void Play_List::setDropReady(bool ready) {
    if (MainWindowHost* host = MainWindowHost::of(mainWindow)) host->setDropReady(ready);
}

void Play_List::OnRowDoubleClicked(QTableWidgetItem* clicked) {
    Logger::error("Player Play Start ");
    if (!clicked) return;
    if (!dropReady()) {
        // The window still opens an earlier choice: this one follows as soon
        // as it can (the guard only keeps two openings from overlapping).
        if (const MediaFileItem* item = itemAt(clicked->row())) {
            // The path is kept, not the row number, because rows can move or go while the choice
            // waits. A later double click replaces it, so only the last choice plays.
            pendingChoice = item->getPath();
            pendingTimer->start();
        }
        return;
    }
    playRow(clicked->row());
}

void Play_List::playPendingChoice() {
    // While the window is busy the timer keeps running and asks again after kPendingCheckMs. An
    // empty choice falls through, which stops the timer.
    if (!pendingChoice.isEmpty() && !dropReady()) return;
    pendingTimer->stop();
    const int row = pendingChoice.isEmpty() ? -1 : findRow(pendingChoice);
    pendingChoice.clear();
    if (row >= 0) playRow(row);  // a row deleted meanwhile is not played
}

// Starting any row cancels a waiting choice, which would otherwise interrupt this one later.
void Play_List::playRow(int row) {
    pendingChoice.clear();
    pendingTimer->stop();
    // Taken before anything else so that a second opening cannot begin meanwhile. Both early
    // returns below give it back; after StartPlay this method leaves it taken.
    setDropReady(false);
    currentRow = row;
    MediaFileItem* item = itemAt(currentRow);
    if (!item) {
        setDropReady(true);
        return;
    }
    // A stream has no file on disk, so the existence test is skipped for it.
    if (item->getInfo() != "RTMP" && !QFileInfo::exists(item->getPath())) {
        // Copied before the notice opens: the notice runs while events are still handled, so the
        // row may move or its item be deleted. The removal then searches by path.
        const QString path = item->getPath();
        Feedback::run(this, Feedback::notice(tr("This file does not exist any more, it will be removed from the play list.")));
        removeRowByPath(path);
        setDropReady(true);
        return;
    }
    emit StartPlay(item->getPath(), item->getViewMode());
    highlightCurrentRow();
}

void Play_List::OnRowClicked(QTableWidgetItem*) {}

void Play_List::SetItemClicke() {}

// The argument is the clicked button's new state, and each row whose button has that state is
// removed. A first click checks the button, so normally just its own row matches.
void Play_List::DeleteItem(bool checked) {
    int r = 0;
    while (r < table->rowCount()) {
        DeleteLiseBtn* cell = deleteCellAt(r);
        if (!cell || cell->button->isChecked() != checked) {
            ++r;
            continue;
        }
        MediaFileItem* item = itemAt(r);
        // The playing row is known by its colour. Deleting it stops playback and leaves no current
        // row; deleting row 1 while row 4 plays makes the playing row 3.
        if (item && item->foreground().color() == highlightColor) {
            currentRow = -1;
            emit StopPlay();
        } else if (currentRow > r) {
            --currentRow;  // the playing row moves up with the rest
        }
        // r is not advanced here, because the next row has moved into this place and must be
        // tested too.
        table->removeRow(r);
        // The pointer now rests on the row that moved up.
        if (DeleteLiseBtn* next = deleteCellAt(r)) next->button->setStyleSheet(kVisibleDeleteStyle);
    }
    // Sent after the loop, so listeners see the table in its final state.
    if (table->rowCount() == 0) emit itemEmpty();
}

// Searched anew for each event, since a row number stored with the widget would be wrong after a
// deletion above it.
int Play_List::rowOfCellWidget(const QObject* widget) const {
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->cellWidget(r, kItemColumn) == widget || table->cellWidget(r, kDeleteColumn) == widget)
            return r;
    return -1;
}

bool Play_List::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Enter || event->type() == QEvent::Leave) {
        if (qobject_cast<ListFileWidget*>(watched) || qobject_cast<DeleteLiseBtn*>(watched)) {
            // Entering either the file cell or the delete cell shows the row's button, and leaving
            // hides it. The event is only observed and still reaches the cell.
            if (DeleteLiseBtn* cell = deleteCellAt(rowOfCellWidget(watched)))
                cell->button->setStyleSheet(event->type() == QEvent::Enter ? kVisibleDeleteStyle
                                                                           : kHiddenDeleteStyle);
        }
    }
    return QObject::eventFilter(watched, event);
}

void Play_List::enterEvent(QEvent* event) {
    setCursor(Qt::ArrowCursor);
    QWidget::enterEvent(event);
}

void Play_List::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only where the drag was accepted, so content without URLs never gets to
    // dropEvent.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void Play_List::dropEvent(QDropEvent* event) {
    QStringList files;
    // Native separators are needed because addRow cuts the name at QDir::separator(). On Windows
    // the slashes of a URL path would otherwise leave the full path as the name.
    for (const QUrl& url : event->mimeData()->urls()) files << QDir::toNativeSeparators(url.toLocalFile());
    if (!files.isEmpty()) emit AddFiles(files);
}

// The rows are replaced only after the file has been read and parsed, so each failure leaves the
// table as it was.
bool Play_List::loadPlayList() {
    if (!usablePath() || !QFileInfo::exists(filePath)) return false;
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        Logger::errorf("Play_List : cannot read the list %s", kvfiles::describeFailure(file).toLocal8Bit().constData());
        Feedback::run(this, Feedback::notice(failureText(ListStep::Open, false)));
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());
    // Closed before the possible rename below, which Windows refuses for a file that is still
    // open.
    file.close();
    if (!document.setContent(text, true) || document.documentElement().tagName() != "plist") {
        // Keep the unreadable list for the user instead of writing over it.
        const QString bad = filePath + ".bad";
        // QFile::rename does not overwrite, so an earlier .bad file has to go first. Only the
        // latest unreadable list is kept.
        QFile::remove(bad);
        QFile::rename(filePath, bad);
        return false;
    }
    table->setRowCount(0);
    for (QDomElement e = document.documentElement().firstChildElement("item"); !e.isNull();
         e = e.nextSiblingElement("item")) {
        // Any type but "video" loads as an image, a missing attribute included.
        const bool isImage = e.attribute("type") != "video";
        // The info text is taken over as saved, so no file is opened to measure its length. A
        // missing or unreadable model becomes 0, while a saved -1 comes back as -1.
        addRow(isImage, childText(e, "name"), childText(e, "path"), childText(e, "extip"),
               childText(e, "model").toInt(nullptr, 10), false);
    }
    return true;
}

QString Play_List::failureText(ListStep step, bool outOfSpace) {
    switch (step) {
    case ListStep::Create:
        return outOfSpace ? tr("Failed to create play list file. There is not enough space on the disk.")
                          : tr("Failed to create play list file. Please check that you have the required access rights.");
    case ListStep::Open:
        return outOfSpace ? tr("Failed to open play list file. There is not enough space on the disk.")
                          : tr("Failed to open play list file. Please check that you have the required access rights.");
    case ListStep::Write:
        return outOfSpace ? tr("Failed to write play list file. There is not enough space on the disk.")
                          : tr("Failed to write play list file. Please check that you have the required access rights.");
    }
    return QString();
}

// Writes the document to filePath and reports success only once the new file has taken the old
// one's place. With creating set, a failure at any step is told to the user as a failed creation.
bool Play_List::writeDocument(const QDomDocument& doc, bool creating) {
    ListStep failedStep = ListStep::Write;
    bool noRoom = false;
    QString reason;
    {
        // Written aside and renamed over the old list, so a crash mid-write
        // keeps it; the copy aside is gone before anything is shown.
        QSaveFile file(filePath);
        // The cause is copied out while the file object still exists, because the log line and the
        // notice come after it is destroyed.
        const auto failed = [&](ListStep step) {
            failedStep = step;
            noRoom = kvfiles::outOfSpace(file);
            reason = kvfiles::describeFailure(file);
        };
        if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
            failed(creating ? ListStep::Create : ListStep::Open);
        } else {
            QTextStream out(&file);
            // loadPlayList decodes the file as UTF-8 and the XML header declares it. The stream's
            // default is the system's encoding, which could garble names on reading.
            out.setCodec("UTF-8");
            doc.save(out, 4);
            out.flush();
            // A write that fails only when flushed would still be committed.
            if (file.flush() && file.commit()) return true;
            failed(creating ? ListStep::Create : ListStep::Write);
            // Drops what was written aside, so the old list stays in place.
            file.cancelWriting();
        }
    }
    Logger::errorf("Play_List : cannot %s the list %s", creating ? "create" : "save", reason.toLocal8Bit().constData());
    Feedback::run(this, Feedback::notice(failureText(failedStep, noRoom)));
    return false;
}

// Writes a list with an empty root element, enough for loadPlayList to accept. The rows in the
// table and the document member are not touched.
bool Play_List::createPlayList() {
    if (!usablePath()) return false;
    QDomDocument doc;
    doc.appendChild(doc.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    doc.appendChild(doc.createElement("plist"));
    return writeDocument(doc, true);
}

bool Play_List::savePlayList() {
    if (!usablePath()) return false;
    // Built from nothing on each save, so elements of the loaded file that the table does not hold
    // are not carried over.
    document = QDomDocument();
    document.appendChild(
        document.createProcessingInstruction("xml", "version=\"1.0\" encoding=\"UTF-8\""));
    QDomElement root = document.createElement("plist");
    document.appendChild(root);
    // The element names used with this helper must match those loadPlayList reads. Text nodes are
    // escaped on saving, so an ampersand in a path does not break the file.
    auto addText = [this](QDomElement& parent, const char* name, const QString& text) {
        QDomElement e = document.createElement(name);
        e.appendChild(document.createTextNode(text));
        parent.appendChild(e);
    };
    // Items are written from top to bottom, so the list comes back in the order shown.
    for (int r = 0; r < table->rowCount(); ++r) {
        const MediaFileItem* item = itemAt(r);
        if (!item) continue;
        QDomElement e = document.createElement("item");
        e.setAttribute("type", item->getIsImage() ? "image" : "video");
        addText(e, "name", item->getFileName());
        addText(e, "path", item->getPath());
        addText(e, "extip", item->getInfo());
        addText(e, "model", QString::number(item->getViewMode()));
        root.appendChild(e);
    }
    return writeDocument(document, false);
}
