// Resource, command and control identifiers, shared by the resource script and the code.
#pragma once

// Resources
#define IDR_ACCELERATORS        101
#define IDI_RILLCASTER          102
#define IDR_MAINMENU            103     // menu 103 and menu-bar resource 103
#define IDB_COMMANDBUTTONS      104     // three 16x16 images on silver
#define IDB_TREEIMAGES          106     // globe, page, folder: 16x16 on magenta
#define IDD_DOWNLOAD            109
#define IDD_SITEMANAGER         110
#define IDD_OPTIONS             111
#define IDD_VERIFYFEED          112
#define IDD_IMPORTOPML          113
#define IDB_SPLITTERARROWS      117     // four 9x6 images on silver
#define IDD_FIND                160

// Strings
#define IDS_VIEW                40004
#define IDS_TOOLS               40007
#define IDS_FILE                40010
#define IDS_WELCOMEPAGE         40012
#define IDS_CONFIRMREMOVE       40014
#define IDS_INVALIDFEEDURL      40015
#define IDS_DEFAULTCHANNELFILE  40017
#define IDS_LOADERROR           40018
#define IDS_INVALIDIMPORTURL    40019
// Why a download failed: a short text for the Download dialog's status column,
// then a sentence for pages and status lines, in the order of FetchError.
#define IDS_FAILSHORT_FIRST     41000
#define IDS_FAILLONG_FIRST      41100
#define IDS_LASTFAILED          41200
#define IDS_FAILEDMARK          41201   // after the tree title of a site whose last download failed
#define IDS_SITELISTUNREADABLE  40140
#define IDS_SITEALREADYLISTED   40141
#define IDS_ENTERFEEDADDRESS    40142
#define IDS_REFERERCONTROLCHARS 40143
#define IDS_CONFIRMCLEARCACHE   40144   // %d: the kilobytes it frees

// Texts of the windows and dialogs
#define IDS_APPNAME             41300   // captions, the main window's title, the tree's root
#define IDS_UNKNOWN             41301   // a tree item or list row without a record
#define IDS_TIP_DOWNLOADALL     41302
#define IDS_TIP_SITEMANAGER     41303
#define IDS_TIP_OPTIONS         41304
#define IDS_SAVELISTFAILED      41305
#define IDS_EXPANDFAILED        41306
#define IDS_LASTUPDATED         41307
#define IDS_NEVERUPDATED        41308
#define IDS_NODESCRIPTION       41309
#define IDS_COLUMN_SITE         41310
#define IDS_COLUMN_STATUS       41311
#define IDS_IMPORTDONE          41312
#define IDS_IMPORTFAILED        41313
#define IDS_IMPORT_DOWNLOADING  41314
#define IDS_IMPORT_VERIFYING    41315
#define IDS_IMPORT_IMPORTED     41316
#define IDS_KILOBYTES           41317   // %d: the kilobytes
#define IDS_SAVECHANGESFAILED   41318
#define IDS_VERIFY_ADDED        41319   // %ls: the site's title
#define IDS_VERIFY_FAILED       41320
#define IDS_VERIFY_CHECKING     41321
#define IDS_VERIFY_DOWNLOADING  41322
#define IDS_VERIFY_PARSING      41323
#define IDS_STATUS_FIRST        41330   // + the download status, 0 Idle to 4 Error
// ... and a whole sentence for a dialog's status line, in the same order.
#define IDS_FAILSENTENCE_FIRST  41500
// Verification and import: what went wrong beyond the transfer, and what they say.
#define IDS_VERIFY_NOTHTTP      41401
#define IDS_VERIFY_NOFEEDLINK   41402
#define IDS_VERIFY_NOTFEED      41403
#define IDS_VERIFY_NOTITLE      41404
#define IDS_VERIFY_FOUNDFEED    41405
#define IDS_VERIFY_CLOSE        41406
#define IDS_IMPORT_NOTLIST      41410
#define IDS_IMPORT_NOTREPLACED  41411
#define IDS_IMPORT_CANCELLED    41412
#define IDS_IMPORT_CANCEL       41413

// The viewer's context menu: its items' texts and commands
#define IDS_VIEWER_COPY         42700
#define IDS_VIEWER_COPYLINK     42701
#define IDS_VIEWER_SELECTALL    42702
#define IDM_VIEWER_COPY         40350
#define IDM_VIEWER_COPYLINK     40351
#define IDM_VIEWER_SELECTALL    40352
// The reading loop's texts.
#define IDS_NOLINKHANDLER       42500   // %ls: the address
#define IDS_SITEADDRESS         42501
#define IDS_NOMORENEW           42502
#define IDS_FIND_NOHITS         42503
#define IDS_FIND_COLUMN_SITE    42504
#define IDS_FIND_COLUMN_TITLE   42505
#define IDS_FIND_COUNT          42506   // %d: the hits
#define IDS_FIND_READING        42507

// Commands
#define IDM_EXIT                40001
#define IDM_VIEWMENU            40002
#define IDM_TOOLSMENU           40005
#define IDM_FILEMENU            40008
#define IDM_FITTOSCREEN         40013
#define IDM_DOWNLOADALL         40017
#define IDM_OPTIONS             40018
#define IDM_SITEMANAGER         40019
#define IDM_ZOOM_LARGEST        40020
#define IDM_ZOOM_LARGE          40021
#define IDM_ZOOM_SMALL          40023
#define IDM_ZOOM_SMALLEST       40024
#define IDM_ZOOM_NORMAL         40031
#define IDM_CLEARTYPE           40036
#define IDM_DOWNLOADCURRENT     40037
#define IDM_RELOADCHANNELS      40042
#define IDM_SITEMANAGERNORELOAD 40043
#define IDM_SAVECHANNELS        40044
#define IDM_MARKSITEREAD        40045   // Tools > Mark Read: the selection read (a headline's site, a site, all)
// The reading loop: the next new headline, a headline new again, search.
#define IDM_NEXTUNREAD          40250
#define IDM_MARKUNREAD          40251
#define IDM_FIND                40252
// Folders, import and export of the subscription list.
#define IDM_EXPORTOPML          40200
#define IDS_FOLDERPAGE          42300
#define IDS_IMPORT_SUMMARY      42301
#define IDS_IMPORT_CONFIRMREPLACE 42302
#define IDS_IMPORT_NOFILE       42303
#define IDS_IMPORT_LISTUNREADABLE 42304
#define IDS_OPML_FILTER         42305
#define IDS_EXPORT_DONE         42306
#define IDS_EXPORT_FAILED       42307
#define IDS_SITELISTUNREADABLEAT 42308
#define IDC_IMPORT_BROWSE       1350
#define IDC_IMPORT_REPLACE      1351
#define IDC_OPTIONS_EXPORT      1352
#define IDD_FOLDERNAME          150
#define IDD_EDITSITE            151
#define IDC_EDIT_FIRST          1360
#define IDC_EDIT_SECOND         1361
#define IDC_SITEMGR_FOLDER      1362
#define IDC_SITEMGR_NEWFOLDER   1363
#define IDC_SITEMGR_EDIT        1364
#define IDC_SITEMGR_MOVE        1365
#define IDC_SITEMGR_RENAMEFOLDER 1366
#define IDS_TOPLEVEL            42310
#define IDS_DISCARDCHANGES      42311
#define IDS_SELECTONESITE       42312
#define IDS_SELECTFOLDER        42313
#define IDS_FOLDEREXISTS        42314
#define IDS_TOOKHTTP            42315
#define IDS_KEEPREADMARKS       42317
#define IDS_FOLDERUNWRITABLE    42318
#define IDS_CANNOTSTOREAT       42319   // Tools > Mark Site Read: every headline of the selected site read
// Site Manager: deleting a folder
#define IDC_SITEMGR_DELETEFOLDER 1800
#define IDS_DELETEFOLDER        43200
#define IDS_SELECTFOLDERTODELETE 43201
#define IDS_IMPORT_TOOKHTTP     43202

// Main window children
#define IDC_HTMLVIEW            1001
#define IDC_SITETREE            1002
#define IDC_SPLITTER            1003

// Download dialog (109)
#define IDC_DOWNLOAD_SITELIST   1000
#define IDC_DOWNLOAD_PROGRESS   1001

// Site Manager (110)
#define IDC_SITEMGR_URL         1002
#define IDC_SITEMGR_LIST        1004
#define IDC_SITEMGR_REMOVE      1005
#define IDC_SITEMGR_ADD         1007
#define IDC_SITEMGR_STATUS      1022

// Options (111)
#define IDC_OPTIONS_REFERER     1002
#define IDC_OPTIONS_IMPORT      1003
#define IDC_OPTIONS_FOLDER      1008
#define IDC_OPTIONS_CLEARCACHE  1009
#define IDC_OPTIONS_CACHELABEL  1010
#define IDC_OPTIONS_IMPORTLABEL 1011
#define IDC_OPTIONS_REFERLABEL  1020
#define IDC_OPTIONS_CACHESIZE   1021
#define IDC_OPTIONS_SHOWPICTURES     1600
#define IDC_OPTIONS_DOWNLOADPICTURES 1601

// Verification (112)
#define IDC_VERIFY_URL          1013
#define IDC_VERIFY_STATUS       1014
#define IDC_VERIFY_PROMPT       1015
#define IDC_VERIFY_STATUSLABEL  1016

// Import (113)
#define IDC_IMPORT_URL          1002
#define IDC_IMPORT_STATUS       1018
#define IDC_IMPORT_NOW          1019

// Find (160)
#define IDC_FIND_TEXT           1450
#define IDC_FIND_LIST           1451
#define IDC_FIND_STATUS         1452
#define IDC_FIND_GO             1453
// Feeds read through their repair
#define IDS_FEEDREPAIRED        42000
#define IDS_FEEDGUESSED         42001   // %s: the encoding's name

// Sync with a feed server: dialog, controls, command, texts
#define IDD_SYNC                180
#define IDC_SYNC_SERVER         1650
#define IDC_SYNC_USER           1651
#define IDC_SYNC_PASSWORD       1652
#define IDC_SYNC_AFTERDOWNLOAD  1653
#define IDC_SYNC_NOW            1654
#define IDC_SYNC_OUTCOME        1655
#define IDC_OPTIONS_SYNC        1656
#define IDC_SYNC_KIND           1657
#define IDM_SYNC                40450
#define IDS_SYNC_DONE           42900   // %d x6: added, removed here; subscribed, removed there; sent, applied
#define IDS_SYNC_NOACCOUNT      42901
#define IDS_SYNC_RUNNING        42902
#define IDS_SYNC_CONFIRMREMOVE  42903   // %d: the sites
#define IDS_SYNC_LOCAL          42904
#define IDS_SYNC_LOGIN          42905
#define IDS_SYNC_APIDISABLED    42906
#define IDS_SYNC_NOTJSON        42907
#define IDS_SYNC_REFUSED        42908   // %ls: the server's error word
#define IDS_SYNC_KEPT           42909   // after IDS_SYNC_DONE when removals were declined
#define IDS_SYNC_STARS          43600   // %d x2: stars sent there, favorites changed here; after IDS_SYNC_DONE
// Why no answer came (ui/SyncDlg.cpp maps each FetchError to one)
#define IDS_SYNC_ADDRESS        42910
#define IDS_SYNC_RESOLVE        42911
#define IDS_SYNC_CONNECT        42912
#define IDS_SYNC_CERTIFICATE    42913
#define IDS_SYNC_TIMEOUT        42914
#define IDS_SYNC_HTTPSTATUS     42915   // %lu: the status
#define IDS_SYNC_TOOLARGE       42916
#define IDS_SYNC_CUT            43450
#define IDS_SYNC_DECODE         43451
#define IDS_SYNC_OTHER          43452   // %ls: the transfer's own sentence
// The server kinds of the Sync dialog's list, in the order of SyncServerKind
#define IDS_SYNC_KIND_TTRSS     42917
#define IDS_SYNC_KIND_GREADER   42918
#define IDS_SYNC_SITEFAILED     42919   // %ls x2: the site, why; after IDS_SYNC_DONE
#define IDS_SYNC_MOREFAILED     42920   // %d: the sites not named
#define IDS_SYNC_WHYSTATUS      42921   // %lu: the HTTP status
#define IDS_SYNC_WHYANSWER      42922

// Download All in the background, "Refresh every", and the Options pages
#define IDC_BACKGROUND_LINE     1700
#define IDC_OPTIONS_TABS        1701
#define IDC_OPTIONS_REFERHELP   1702
#define IDC_OPTIONS_CACHEHELP   1703
#define IDC_OPTIONS_SIZELABEL   1704
#define IDC_OPTIONS_IMPORTHELP  1705
#define IDC_OPTIONS_SHOWDOWNLOAD 1706
#define IDC_OPTIONS_REFRESHLABEL 1707
#define IDC_OPTIONS_REFRESH     1708
#define IDS_FETCHINGMARK        43000   // before the tree title of a site being fetched
#define IDS_BACKGROUND_PROGRESS 43001   // %d of %d sites
#define IDS_BACKGROUND_DONE     43002   // %d of %d (%d failed: none)
#define IDS_BACKGROUND_FAILED   43003
#define IDS_BACKGROUND_CANCELLED 43004
#define IDS_OPTIONS_PAGE_FIRST  43010   // the tab of each Options page, in order
#define IDS_REFRESH_FIRST       43020   // one per CSettings::kRefreshChoices, in order
// Transfers and the download run (strings 42200-42299)
#define IDS_FAILSHORT_CERTIFICATE    42200
#define IDS_FAILLONG_CERTIFICATE     42201
#define IDS_FAILSENTENCE_CERTIFICATE 42202
#define IDS_RUN_NOTSAVED             42203
#define IDS_FAILSHORT_SLOWREAD       42204
#define IDS_FAILLONG_SLOWREAD        42205
#define IDS_FAILSENTENCE_SLOWREAD    42206

// Favorites and the order of headlines
#define IDM_STAR                40620   // Tools > Star: the selected headline starred or unstarred
#define IDM_NEWESTFIRST         40621   // View > Newest First
#define IDS_FAVORITES           43100
#define IDS_FAVORITESPAGE       43101   // %d: the favorites
#define IDS_FAVORITESNOTSAVED   43102
#define IDS_FAVORITESDAMAGED    43103
#define IDS_STARMARK            43104
