/*
 * Declares a flat, editable list model that holds its own copy of the records.
 */
#pragma once

#include "Share_Window.h"

#include <QAbstractListModel>
#include <QList>

// A list model over Share_Window records with named roles for model views.
class ShareItemsModel : public QAbstractListModel {
    Q_OBJECT

public:
    // Starts just above Qt::UserRole (256), so no role collides with Qt's own. The numbers run on
    // from 257 to 262, so inserting a role shifts those after it.
    enum Roles { WindowID = 257, WindowTitle, WindowType, WindowScreenShot, WindowSize, WindowIcon };

    explicit ShareItemsModel(QObject *parent = nullptr) : QAbstractListModel(parent) {}
    void setItems(const QList<Share_Window> &items);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Share_Window> m_items;
};
