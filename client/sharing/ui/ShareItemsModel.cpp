/*
 * Keeps a copy of the Share_Window list and serves its fields by role. setItems swaps the whole
 * list inside a model reset, and setData replaces one record at a time.
 */
#include "ShareItemsModel.h"

void ShareItemsModel::setItems(const QList<Share_Window> &items)
{
    // The list must change between these two calls, as views drop their indexes and read all rows
    // again.
    beginResetModel();
    m_items = items;
    endResetModel();
}

int ShareItemsModel::rowCount(const QModelIndex &) const { return m_items.size(); }

QVariant ShareItemsModel::data(const QModelIndex &index, int role) const
{
    // An index kept from before a shorter list can point past the end; it yields an empty value.
    if (!index.isValid() || index.row() < 0 || index.row() >= m_items.size())
        return {};
    const Share_Window &item = m_items.at(index.row());
    switch (role) {
    case WindowID: return item.windowID;
    case WindowTitle: return item.windowTitle;
    case WindowType: return item.windowType;
    case WindowScreenShot: return item.windowScreenShot;
    case WindowSize: return item.windowSize;
    case WindowIcon: return item.icon;
    default: return {};
    }
}

bool ShareItemsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    // The value must carry a complete Share_Window, not a single field. Only EditRole is accepted,
    // which is not one of the Roles.
    if (!index.isValid() || role != Qt::EditRole || index.row() >= m_items.size() || !value.canConvert<Share_Window>())
        return false;
    m_items[index.row()] = value.value<Share_Window>();
    // No role list is given, which tells views that any role may have changed.
    emit dataChanged(index, index);
    return true;
}

Qt::ItemFlags ShareItemsModel::flags(const QModelIndex &index) const
{
    return index.isValid() ? Qt::ItemIsEditable : Qt::NoItemFlags;
}

QHash<int, QByteArray> ShareItemsModel::roleNames() const
{
    return {{WindowID, "windowID"},
            {WindowTitle, "windowTitle"},
            {WindowType, "windowType"},
            {WindowScreenShot, "windowScreenShot"},
            {WindowSize, "windowSize"}};
}
