#pragma once

#include "register/LicenseList.h"

#include <QHeaderView>
#include <QTableView>

// The record list as the main window shows it: the model, the proxy that sorts and
// searches it, and a grid of the window's size on screen, so that a measure includes
// what the grid asks for.
struct ListOnScreen {
    LicenseListModel model;
    LicenseListProxy proxy;
    QTableView grid;

    ListOnScreen()
    {
        proxy.setListModel(&model);
        grid.setModel(&proxy);
        grid.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grid.resize(758, 360);
        grid.show();
    }
};
