#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QWidget>

class QLabel;
class QPushButton;
class QTableView;

namespace korvex::transfer {

class TransferQueue;

// A file size as the window shows it: bytes, KB or MB.
QString sizeText(qint64 bytes);

// The transfers of the window's list: every transfer but voicemail uploads and downloads, in queue order.
class TransferTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { FileColumn, UserColumn, SizeColumn, ProgressColumn, StatusColumn, ColumnCount };
    explicit TransferTableModel(TransferQueue& queue, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    quint64 idAt(int row) const { return row >= 0 && row < m_ids.size() ? m_ids[row] : 0; }
    int rowOf(quint64 id) const { return int(m_ids.indexOf(id)); }

private:
    void refresh();
    TransferQueue& m_queue;
    QList<quint64> m_ids;
};

// The file transfer window: the list, the approval notice and "Approve Transfer", "Cancel Transfer",
// "Clean Up", "Browse Files". It exists from the first use to the end of the session, mostly hidden.
class TransferWindow : public QWidget {
    Q_OBJECT
public:
    explicit TransferWindow(TransferQueue& queue, QWidget* parent = nullptr);

    void showWindow();
    // The buttons' work, on the selected row.
    void approveSelected();
    void cancelSelected();
    void cleanUp();
    void browseFiles();
    void selectTransfer(quint64 id);
    // The received-file question for a stored file; Yes opens it.
    void askToOpen(quint64 id);
    QString approvalText() const;

    QTableView* view = nullptr;
    QLabel* approvalLabel = nullptr;
    QPushButton* approveButton = nullptr;
    QPushButton* cancelButton = nullptr;
    QPushButton* cleanUpButton = nullptr;
    QPushButton* browseButton = nullptr;
    TransferTableModel* model = nullptr;

private:
    quint64 selectedId() const;
    void updateLabel();
    TransferQueue& m_queue;
    quint64 m_keptSelection = 0; // the selected transfer while the model resets
};

} // namespace korvex::transfer
