<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="zh_TW">
<context>
    <name>About</name>
    <message>
        <source>Kavo</source>
        <translation>Kavo</translation>
    </message>
    <message>
        <source>All rights reserved.</source>
        <translation>版權所有。</translation>
    </message>
</context>
<context>
    <name>BottomBar</name>
    <message>
        <source>General</source>
        <translation>常規</translation>
    </message>
    <message>
        <source>Curved</source>
        <translation>曲面</translation>
    </message>
    <message>
        <source>Fisheye</source>
        <translation>魚眼</translation>
    </message>
    <message>
        <source>Little planet</source>
        <translation>小行星</translation>
    </message>
    <message>
        <source>Panoramic</source>
        <translation>全景</translation>
    </message>
    <message>
        <source>Pause</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>Exit fullscreen</source>
        <translation>結束全螢幕</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全螢幕</translation>
    </message>
</context>
<context>
    <name>BufferDialog</name>
    <message>
        <source>BufferDialog</source>
        <translation>緩衝</translation>
    </message>
</context>
<context>
    <name>DecodeDialog</name>
    <message>
        <source>DecodeDialog</source>
        <translation>解碼</translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation>顯示卡：</translation>
    </message>
    <message>
        <source>CPU:</source>
        <translation>處理器：</translation>
    </message>
    <message>
        <source>Graphics Driver Vision:</source>
        <translation>顯示卡驅動程式版本：</translation>
    </message>
    <message>
        <source>Decoding Type:</source>
        <translation>解碼方式：</translation>
    </message>
    <message>
        <source>GPU</source>
        <translation>GPU</translation>
    </message>
    <message>
        <source>CPU</source>
        <translation>CPU</translation>
    </message>
    <message>
        <source>Intel</source>
        <translation>Intel</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Decode</source>
        <translation>解碼設定</translation>
    </message>
    <message>
        <source>Initialize GPU failed! Please check your graphics card or update your graphics card's driver.</source>
        <translation>顯示卡初始化失敗！請檢查顯示卡或更新顯示卡驅動程式。</translation>
    </message>
</context>
<context>
    <name>ExportDialog</name>
    <message>
        <source>Export option</source>
        <translation>匯出選項</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>解析度</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>預設</translation>
    </message>
    <message>
        <source>Exp Path</source>
        <translation>匯出路徑</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>瀏覽</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>位元率</translation>
    </message>
    <message>
        <source>Mbps</source>
        <translation>Mbps</translation>
    </message>
    <message>
        <source>(5-100 Mbps)</source>
        <translation>(5-100 Mbps)</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>格式</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>has been exported successfully! Please check</source>
        <translation>已成功匯出！請查看</translation>
    </message>
    <message>
        <source>Please select the folder to save the result</source>
        <translation>請選擇儲存結果的資料夾</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Exporting now, closing will stop the export.</source>
        <translation>正在匯出，關閉將停止匯出。</translation>
    </message>
    <message>
        <source>The save path is empty, exporting aborted!</source>
        <translation>儲存路徑為空，匯出已取消！</translation>
    </message>
    <message>
        <source>%1 file already exists, to replace it?</source>
        <translation>%1 檔案已存在，是否取代？</translation>
    </message>
    <message>
        <source>The export cannot replace the file it is made from. Please choose another path.</source>
        <translation>匯出檔案不能取代它的來源檔案，請選擇其他路徑。</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>is exporting</source>
        <translation>正在匯出</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隱藏</translation>
    </message>
    <message>
        <source>This source is %1 pixels wide; an export must be at least %2 wide.</source>
        <translation>此來源檔案寬 %1 像素；匯出寬度至少須為 %2。</translation>
    </message>
    <message>
        <source>The width must be at least %1.</source>
        <translation>寬度至少須為 %1。</translation>
    </message>
    <message>
        <source>The width can be at most %1, the source's own width.</source>
        <translation>寬度最多為 %1，即來源檔案本身的寬度。</translation>
    </message>
    <message>
        <source>The width can be at most %1, the widest this computer can draw.</source>
        <translation>寬度最多為 %1，即本機能繪製的最大寬度。</translation>
    </message>
    <message>
        <source>A video's width must be a multiple of 4.</source>
        <translation>視訊寬度必須是 4 的倍數。</translation>
    </message>
    <message>
        <source>The width must be an even number.</source>
        <translation>寬度必須是偶數。</translation>
    </message>
</context>
<context>
    <name>FileInformation</name>
    <message>
        <source>Duration:</source>
        <translation>時長：</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>解析度：</translation>
    </message>
    <message>
        <source>Width Pixels:</source>
        <translation>寬度像素：</translation>
    </message>
    <message>
        <source>Height Pixels:</source>
        <translation>高度像素：</translation>
    </message>
    <message>
        <source>Video Bitrate:</source>
        <translation>視訊位元率：</translation>
    </message>
    <message>
        <source>Frame Rate:</source>
        <translation>影格率：</translation>
    </message>
    <message>
        <source>Encoding Format:</source>
        <translation>編碼格式：</translation>
    </message>
    <message>
        <source>Audio Bitrate:</source>
        <translation>音訊位元率：</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>聲道：</translation>
    </message>
    <message>
        <source>Voice Sample Rate:</source>
        <translation>音訊取樣率：</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>檔案名稱：</translation>
    </message>
    <message>
        <source>File Type:</source>
        <translation>檔案類型：</translation>
    </message>
    <message>
        <source>File Size:</source>
        <translation>檔案大小：</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Bit Depth:</source>
        <translation>位元深度：</translation>
    </message>
    <message>
        <source>Identification:</source>
        <translation>標識：</translation>
    </message>
    <message>
        <source>Network media files</source>
        <translation>網路媒體檔案</translation>
    </message>
    <message>
        <source>format file</source>
        <translation>格式檔案</translation>
    </message>
</context>
<context>
    <name>LanguageDialog</name>
    <message>
        <source>LanguageDialog</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>Set the language to:</source>
        <translation>介面語言：</translation>
    </message>
    <message>
        <source>English</source>
        <translation>English</translation>
    </message>
    <message>
        <source>简体中文</source>
        <translation>简体中文</translation>
    </message>
    <message>
        <source>繁體中文</source>
        <translation>繁體中文</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Language Settings</source>
        <translation>語言設定</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Drag the panoramic here or select </source>
        <translation>將全景檔案拖到這裡，或者 </translation>
    </message>
    <message>
        <source>Drag the panoramic here or select</source>
        <translation>將全景檔案拖到這裡，或者</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>語言</translation>
    </message>
    <message>
        <source>File format not supported!</source>
        <translation>不支援此檔案格式！</translation>
    </message>
    <message>
        <source>This file does not exist!</source>
        <translation>此檔案不存在！</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>瀏覽</translation>
    </message>
    <message>
        <source>Please enter the correct url.</source>
        <translation>請輸入正確的網址。</translation>
    </message>
    <message>
        <source>Play failed! Cannot read media data from RTMP/FLV/HLS url.</source>
        <translation>播放失敗！無法從 RTMP/FLV/HLS 網址讀取媒體資料。</translation>
    </message>
    <message>
        <source>Play failed! Please check the format of the video or image.</source>
        <translation>播放失敗！請檢查影片或圖片的格式。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>確認</translation>
    </message>
    <message>
        <source>Are you sure you want to switch languages? If confirm, please restart KavoPlay to make language setting effective. </source>
        <translation>確定要切換語言嗎？確認後請重新啟動 KavoPlay 使語言設定生效。 </translation>
    </message>
    <message>
        <source>A software update is available. Proceed to download the update?</source>
        <translation>有新版本可用，是否下載更新？</translation>
    </message>
    <message>
        <source>Exporting now, closing KavoPlay will stop the export.</source>
        <translation>正在匯出，關閉 KavoPlay 將停止匯出。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>關閉</translation>
    </message>
    <message>
        <source>Export failed!</source>
        <translation>匯出失敗！</translation>
    </message>
    <message>
        <source>is exporting</source>
        <translation>正在匯出</translation>
    </message>
    <message>
        <source>Result save to</source>
        <translation>結果儲存至</translation>
    </message>
    <message>
        <source>Save failed!</source>
        <translation>儲存失敗！</translation>
    </message>
</context>
<context>
    <name>MoreFeature</name>
    <message>
        <source>MoreFeature</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>File information</source>
        <translation>檔案資訊</translation>
    </message>
    <message>
        <source>Projection cycle:</source>
        <translation>投影輪換：</translation>
    </message>
    <message>
        <source>Auto rotation:</source>
        <translation>自動旋轉：</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>預設</translation>
    </message>
    <message>
        <source>Turn left</source>
        <translation>向左</translation>
    </message>
    <message>
        <source>Turn right</source>
        <translation>向右</translation>
    </message>
</context>
<context>
    <name>OpenUrlDialog</name>
    <message>
        <source>Media URL:</source>
        <translation>媒體網址：</translation>
    </message>
    <message>
        <source>Save stream media data to local disk</source>
        <translation>將串流媒體資料儲存到本機磁碟</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>瀏覽</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Open media from URL</source>
        <translation>開啟網路媒體</translation>
    </message>
    <message>
        <source>Please select a file to save the result</source>
        <translation>請選擇儲存結果的檔案</translation>
    </message>
</context>
<context>
    <name>PlaySetDialog</name>
    <message>
        <source>PlaySetDialog</source>
        <translation>播放設定</translation>
    </message>
    <message>
        <source>Automatic rotation:</source>
        <translation>自動旋轉：</translation>
    </message>
    <message>
        <source>Automatic switching mode:</source>
        <translation>自動切換模式：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放設定</translation>
    </message>
</context>
<context>
    <name>Play_List</name>
    <message>
        <source>Play_List</source>
        <translation>播放清單</translation>
    </message>
    <message>
        <source>Play List</source>
        <translation>播放清單</translation>
    </message>
    <message>
        <source>This file does not exist any more, it will be removed from the play list.</source>
        <translation>此檔案已不存在，將從播放清單中移除。</translation>
    </message>
    <message>
        <source>Failed to create play list file. Please check that you have the required access rights.</source>
        <translation>無法建立播放清單檔案，請檢查是否有相應的存取權限。</translation>
    </message>
    <message>
        <source>Failed to open play list file. Please check that you have the required access rights.</source>
        <translation>無法開啟播放清單檔案，請檢查是否有相應的存取權限。</translation>
    </message>
    <message>
        <source>Failed to create play list file. There is not enough space on the disk.</source>
        <translation>無法建立播放清單檔案，磁碟空間不足。</translation>
    </message>
    <message>
        <source>Failed to open play list file. There is not enough space on the disk.</source>
        <translation>無法開啟播放清單檔案，磁碟空間不足。</translation>
    </message>
    <message>
        <source>Failed to write play list file. Please check that you have the required access rights.</source>
        <translation>無法寫入播放清單檔案，請檢查是否有相應的存取權限。</translation>
    </message>
    <message>
        <source>Failed to write play list file. There is not enough space on the disk.</source>
        <translation>無法寫入播放清單檔案，磁碟空間不足。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Failed to create configuration file folder. Please check that you have the required access rights.
KavoPlay will shut down.</source>
        <translation>無法建立設定檔資料夾，請檢查是否有相應的存取權限。
KavoPlay 即將關閉。</translation>
    </message>
    <message>
        <source>Failed to create configuration file folder. There is not enough space on the disk.
KavoPlay will shut down.</source>
        <translation>無法建立設定檔資料夾，磁碟空間不足。
KavoPlay 即將關閉。</translation>
    </message>
    <message>
        <source>Failed to create configuration file. Please check that you have the required access rights.
KavoPlay will shut down.</source>
        <translation>無法建立設定檔，請檢查是否有相應的存取權限。
KavoPlay 即將關閉。</translation>
    </message>
    <message>
        <source>Failed to create configuration file. There is not enough space on the disk.
KavoPlay will shut down.</source>
        <translation>無法建立設定檔，磁碟空間不足。
KavoPlay 即將關閉。</translation>
    </message>
</context>
<context>
    <name>SkipFrameConfigDlg</name>
    <message>
        <source>SkipFrameConfigDlg</source>
        <translation>播放設定</translation>
    </message>
    <message>
        <source>Priority smooth playback</source>
        <translation>流暢播放優先</translation>
    </message>
    <message>
        <source>Frame skip is allowed when decode ability is insufficient.</source>
        <translation>解碼能力不足時允許跳格。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放設定</translation>
    </message>
</context>
<context>
    <name>SliderTime</name>
    <message>
        <source>SliderTime</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
</context>
<context>
    <name>TaskListLabel</name>
    <message>
        <source>TaskListLabel</source>
        <translation>任務</translation>
    </message>
    <message>
        <source>Stitching...</source>
        <translation>拼接中...</translation>
    </message>
    <message>
        <source>play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>smooth playback</source>
        <translation>流暢播放</translation>
    </message>
    <message>
        <source>Playback is not smooth, open</source>
        <translation>播放不流暢，開啟</translation>
    </message>
    <message>
        <source>Smooth playback opened.</source>
        <translation>已開啟流暢播放。</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Feedback</source>
        <translation>意見回饋</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>常見問題</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>開啟檔案</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>Open Media from URL</source>
        <translation>開啟網路媒體</translation>
    </message>
    <message>
        <source>Output to VIVE</source>
        <translation>輸出到 VIVE</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>錄製</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>截圖</translation>
    </message>
    <message>
        <source>File information</source>
        <translation>檔案資訊</translation>
    </message>
    <message>
        <source>Decode</source>
        <translation>解碼設定</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放設定</translation>
    </message>
    <message>
        <source>Stop output to VIVE</source>
        <translation>停止輸出到 VIVE</translation>
    </message>
</context>
<context>
    <name>VideoTypeDlg</name>
    <message>
        <source>Dialog</source>
        <translation>對話框</translation>
    </message>
</context>
<context>
    <name>VolumeSllider</name>
    <message>
        <source>VolumeSllider</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Mute</source>
        <translation>靜音</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>取消靜音</translation>
    </message>
</context>
<context>
    <name>about</name>
    <message>
        <source>Form</source>
        <translation>視窗</translation>
    </message>
</context>
<context>
    <name>bottom_bar</name>
    <message>
        <source>Form</source>
        <translation>視窗</translation>
    </message>
    <message>
        <source>Play</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>00:00:00</source>
        <translation>00:00:00</translation>
    </message>
    <message>
        <source>/</source>
        <translation>/</translation>
    </message>
    <message>
        <source>Volume</source>
        <translation>音量</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>截圖</translation>
    </message>
    <message>
        <source>Projection</source>
        <translation>投影</translation>
    </message>
    <message>
        <source>More</source>
        <translation>更多</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>匯出</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全螢幕</translation>
    </message>
</context>
<context>
    <name>feedback</name>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>title_bar</name>
    <message>
        <source>Form</source>
        <translation>視窗</translation>
    </message>
    <message>
        <source>File</source>
        <translation>檔案</translation>
    </message>
    <message>
        <source>Tool</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>說明</translation>
    </message>
</context>
<context>
    <name>type_bar</name>
    <message>
        <source>Form</source>
        <translation>視窗</translation>
    </message>
    <message>
        <source>Please choose file type</source>
        <translation>請選擇檔案類型</translation>
    </message>
</context>
</TS>