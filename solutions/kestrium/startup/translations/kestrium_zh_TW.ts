<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW">
<context>
    <name>MessageBoxes</name>
    <message>
        <source>Yes</source>
        <translation>是</translation>
    </message>
    <message>
        <source>No</source>
        <translation>否</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>確定</translation>
    </message>
</context>
<context>
    <name>OpenFile</name>
    <message>
        <source>No program to open &quot;%1&quot; was found.</source>
        <translation>找不到可以開啟「%1」的程式。</translation>
    </message>
</context>
<context>
    <name>PinDialog</name>
    <message>
        <source>RGB 24-bit</source>
        <translation>RGB 24 位元</translation>
    </message>
    <message>
        <source>RGB 32-bit</source>
        <translation>RGB 32 位元</translation>
    </message>
    <message>
        <source>%1 frames per second</source>
        <translation>每秒 %1 幀</translation>
    </message>
    <message>
        <source>Capture Format</source>
        <translation>擷取格式</translation>
    </message>
    <message>
        <source>&amp;Pixel layout:</source>
        <translation>像素格式(&amp;P):</translation>
    </message>
    <message>
        <source>&amp;Size:</source>
        <translation>尺寸(&amp;S):</translation>
    </message>
    <message>
        <source>&amp;Frame rate:</source>
        <translation>影格率(&amp;F):</translation>
    </message>
    <message>
        <source>The device offers no format.</source>
        <translation>此裝置未提供任何格式。</translation>
    </message>
</context>
<context>
    <name>PropertyDialog</name>
    <message>
        <source>Brightness</source>
        <translation>亮度</translation>
    </message>
    <message>
        <source>Contrast</source>
        <translation>對比</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>色調</translation>
    </message>
    <message>
        <source>Saturation</source>
        <translation>飽和度</translation>
    </message>
    <message>
        <source>Sharpness</source>
        <translation>銳利度</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>Gamma</translation>
    </message>
    <message>
        <source>White balance</source>
        <translation>白平衡</translation>
    </message>
    <message>
        <source>Backlight compensation</source>
        <translation>背光補償</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>Control %1</source>
        <translation>調整項目 %1</translation>
    </message>
    <message>
        <source>Video Properties</source>
        <translation>視訊屬性</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自動</translation>
    </message>
    <message>
        <source>This device has no picture controls.</source>
        <translation>此裝置沒有影像調整項目。</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>預設值(&amp;D)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Name</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>Datetime</source>
        <translation>日期時間</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>時長</translation>
    </message>
    <message>
        <source>RTMP URL is invalid!</source>
        <translation>RTMP 位址無效！</translation>
    </message>
</context>
<context>
    <name>RecordBoxes</name>
    <message>
        <source>Disk space is not enough.</source>
        <translation>磁碟空間不足。</translation>
    </message>
    <message>
        <source>Folder not exists.
Please reset saving path!</source>
        <translation>資料夾不存在。
請重新設定儲存路徑！</translation>
    </message>
    <message>
        <source>Start failed!</source>
        <translation>啟動失敗！</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation>磁碟空間不足，無法完成 MP4 檔案。
要刪除一些其他檔案後重試嗎？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation>快照建立失敗！
磁碟空間不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation>快照建立失敗！
資料夾不存在。
請重新設定儲存路徑！</translation>
    </message>
</context>
<context>
    <name>Startup</name>
    <message>
        <source>Kestrium</source>
        <translation>Kestrium</translation>
    </message>
    <message>
        <source>Orvane</source>
        <translation>Orvane</translation>
    </message>
    <message>
        <source>Streaming (no file is recorded).</source>
        <translation>正在串流（不錄製檔案）。</translation>
    </message>
    <message>
        <source>Recording to %1</source>
        <translation>正在錄製至 %1</translation>
    </message>
    <message>
        <source>Stop with Ctrl+C, or from another terminal with: %1 -send-stop</source>
        <translation>按 Ctrl+C 停止，或在另一個終端機中執行：%1 -send-stop</translation>
    </message>
    <message>
        <source>Recording finished: %1</source>
        <translation>錄製完成：%1</translation>
    </message>
    <message>
        <source>Can&apos;t find device!</source>
        <translation>找不到裝置！</translation>
    </message>
    <message>
        <source>Nothing is recording: recording to a file and RTMP are both off, or the recording could not start.</source>
        <translation>沒有在錄製：錄製到檔案和 RTMP 皆已關閉，或錄製無法開始。</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; is not a file Kestrium can use, and was left as it is. Kestrium runs on the default settings and keeps changes only until it ends.</source>
        <translation>設定檔「%1」不是 Kestrium 可以使用的檔案，已保持原樣。Kestrium 以預設設定執行，所做的變更只保留到程式結束。</translation>
    </message>
    <message>
        <source>Recording failed: %1 could not be finished; it was repaired.</source>
        <translation>錄製失敗：%1 無法正常完成，已修復。</translation>
    </message>
    <message>
        <source>Recording failed: %1 could not be finished; it is kept with its journal and will be repaired at the next start.</source>
        <translation>錄製失敗：%1 無法正常完成，已連同其日誌檔保留，將在下次啟動時修復。</translation>
    </message>
    <message>
        <source>Recording failed: the folder of %1 was removed during the recording; the recording is lost.</source>
        <translation>錄製失敗：%1 所在的資料夾在錄製期間被刪除，錄製內容已遺失。</translation>
    </message>
    <message>
        <source>Recording stopped before anything was written: no file %1.</source>
        <translation>錄製在寫入任何內容之前已停止：未產生檔案 %1。</translation>
    </message>
    <message>
        <source>Finishing the repair of the unfinished recording %1; Kestrium ends when it is done.</source>
        <translation>正在完成未完成錄製檔案 %1 的修復；修復完成後 Kestrium 將結束。</translation>
    </message>
    <message>
        <source>Recording failed: %1 was removed during the recording; the recording is lost.</source>
        <translation>錄製失敗：%1 在錄製期間被刪除，錄製內容已遺失。</translation>
    </message>
    <message>
        <source>No sound is recorded: no audio input is chosen. Choose one on the Capture tab, or set AudioIndex=N (the Nth audio input, 1 for the first) in the [General] section of %1.</source>
        <translation>未錄製聲音：未選擇音訊輸入。請在「擷取」分頁中選擇一個，或在 %1 的 [General] 區段中設定 AudioIndex=N（第 N 個音訊輸入，1 為第一個）。</translation>
    </message>
</context>
<context>
    <name>VQFrame</name>
    <message>
        <source>Ready</source>
        <translation>就緒</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>開始(&amp;S)</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Record to a file or push video and audio streams</source>
        <translation>錄製到檔案或推送視訊和音訊串流</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Stop record and push streams</source>
        <translation>停止錄製和串流推送</translation>
    </message>
    <message>
        <source>S&amp;napshot</source>
        <translation>快照(&amp;N)</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>快照</translation>
    </message>
    <message>
        <source>&amp;Exit</source>
        <translation>結束(&amp;X)</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>Exit the application</source>
        <translation>結束應用程式</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>關於(&amp;A)...</translation>
    </message>
    <message>
        <source>Show the application&apos;s About box</source>
        <translation>顯示應用程式的「關於」對話方塊</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>檔案(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>說明(&amp;H)</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>開啟檔案</translation>
    </message>
    <message>
        <source>System performance is insufficient.Encoded video cannot be played normally.</source>
        <translation>系統效能不足，編碼的視訊無法正常播放。</translation>
    </message>
    <message>
        <source>Frame rate: %1 FPS, bitrate: %2</source>
        <translation>影格率：%1 FPS，位元率：%2</translation>
    </message>
    <message>
        <source>Recording, size: %1, disk: %2</source>
        <translation>正在錄製，大小：%1，磁碟：%2</translation>
    </message>
    <message>
        <source>!!! Disk space is not enough !!!</source>
        <translation>!!! 磁碟空間不足 !!!</translation>
    </message>
    <message>
        <source>Disk space is not enough. 
Recording has been stopped.</source>
        <translation>磁碟空間不足。
錄製已停止。</translation>
    </message>
    <message>
        <source>RTMP disconnected</source>
        <translation>RTMP 已中斷連線</translation>
    </message>
    <message>
        <source>RTMP connecting</source>
        <translation>RTMP 正在連線</translation>
    </message>
    <message>
        <source>RTMP publishing</source>
        <translation>RTMP 正在發布</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation type="vanished">磁碟空間不足，無法完成 MP4 檔案。
要刪除一些其他檔案後重試嗎？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation type="vanished">快照建立失敗！
磁碟空間不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation type="vanished">快照建立失敗！
資料夾不存在。
請重新設定儲存路徑！</translation>
    </message>
    <message>
        <source>About</source>
        <translation>關於</translation>
    </message>
    <message>
        <source>Encode fail ! Recording/streaming has been stopped !
</source>
        <translation>編碼失敗！錄製/串流已停止！
</translation>
    </message>
    <message>
        <source>Write file fail ! Recording has been stopped !
</source>
        <translation>寫入檔案失敗！錄製已停止！
</translation>
    </message>
    <message>
        <source>File does not exist</source>
        <translation>檔案不存在</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>正在錄製</translation>
    </message>
    <message>
        <source>Stop record, make video file: %1, file size: %2.</source>
        <translation>錄製已停止，產生視訊檔案：%1，檔案大小：%2。</translation>
    </message>
    <message>
        <source>Snapshot ok, make image file: %1.</source>
        <translation>快照成功，產生影像檔案：%1。</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording and streaming?</source>
        <translation>正在錄製和串流，確定要關閉應用程式嗎？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording?</source>
        <translation>正在錄製，確定要關閉應用程式嗎？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on streaming?</source>
        <translation>正在串流，確定要關閉應用程式嗎？</translation>
    </message>
    <message>
        <source>Do you confirm to close application?</source>
        <translation>確定要關閉應用程式嗎？</translation>
    </message>
    <message>
        <source>The video file %1 could not be finished and was repaired.</source>
        <translation>視訊檔案 %1 無法正常完成，已修復。</translation>
    </message>
    <message>
        <source>The video file %1 could not be finished: it is kept with its journal and will be repaired at the next start.</source>
        <translation>視訊檔案 %1 無法正常完成：已連同其日誌檔保留，將在下次啟動時修復。</translation>
    </message>
    <message>
        <source>The folder of the video file %1 was removed during the recording: the recording is lost.</source>
        <translation>視訊檔案 %1 所在的資料夾在錄製期間被刪除：錄製內容已遺失。</translation>
    </message>
    <message>
        <source>Unfinished recordings repaired: %1.</source>
        <translation>已修復未完成的錄製檔案：%1。</translation>
    </message>
    <message>
        <source>Unfinished recordings that could not be repaired: %1.</source>
        <translation>無法修復的未完成錄製檔案：%1。</translation>
    </message>
    <message>
        <source>The video file %1 was removed during the recording: the recording is lost.</source>
        <translation>視訊檔案 %1 在錄製期間被刪除：錄製內容已遺失。</translation>
    </message>
</context>
<context>
    <name>VQTabCapture</name>
    <message>
        <source>Open video device fail !</source>
        <translation>開啟視訊裝置失敗！</translation>
    </message>
    <message>
        <source>Open audio device fail !</source>
        <translation>開啟音訊裝置失敗！</translation>
    </message>
    <message>
        <source>Video Device:</source>
        <translation>視訊裝置：</translation>
    </message>
    <message>
        <source>Audio Device:</source>
        <translation>音訊裝置：</translation>
    </message>
    <message>
        <source>System is unsupported!</source>
        <translation>不支援此系統！</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>Start record or push video and audio streams</source>
        <translation>開始錄影或推送影音串流</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop record or push</source>
        <translation>停止錄影或推送</translation>
    </message>
    <message>
        <source>Create snapshot</source>
        <translation>建立快照</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全螢幕</translation>
    </message>
    <message>
        <source>Show full Screen</source>
        <translation>全螢幕顯示</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>屬性</translation>
    </message>
    <message>
        <source>(Not select audio device)</source>
        <translation>（未選擇音訊裝置）</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation type="vanished">磁碟空間不足，無法完成 MP4 檔案。
要刪除一些其他檔案後重試嗎？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation type="vanished">快照建立失敗！
磁碟空間不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation type="vanished">快照建立失敗！
資料夾不存在。
請重新設定儲存路徑！</translation>
    </message>
</context>
<context>
    <name>VQTabPlayback</name>
    <message>
        <source>Recordings and snapshots will be listed here.</source>
        <translation type="vanished">錄影和快照將在此列出。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>錄影</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>快照</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>開啟檔案</translation>
    </message>
    <message>
        <source>Remove File</source>
        <translation>刪除檔案</translation>
    </message>
    <message>
        <source>Clear Directory</source>
        <translation>清空資料夾</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>開啟(&amp;O)...</translation>
    </message>
    <message>
        <source>Open selected file</source>
        <translation>開啟選取的檔案</translation>
    </message>
    <message>
        <source>Open &amp;Folder...</source>
        <translation>開啟資料夾(&amp;F)...</translation>
    </message>
    <message>
        <source>Open selected file&apos;s folder</source>
        <translation>開啟選取檔案所在的資料夾</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>刪除(&amp;D)</translation>
    </message>
    <message>
        <source>Delete selected file</source>
        <translation>刪除選取的檔案</translation>
    </message>
    <message>
        <source>The recording in progress was not deleted.</source>
        <translation>正在錄影的檔案未被刪除。</translation>
    </message>
    <message>
        <source>Do you confirm to delete the selected files?</source>
        <translation>確定要刪除選取的檔案嗎？</translation>
    </message>
    <message>
        <source>Do you confirm to delete all files?</source>
        <translation>確定要刪除所有檔案嗎？</translation>
    </message>
</context>
<context>
    <name>VQTabSetting</name>
    <message>
        <source>Capture format, encoder, storage folder and streaming settings will be chosen here.</source>
        <translation type="vanished">擷取格式、編碼器、儲存資料夾和串流設定將在此選擇。</translation>
    </message>
    <message>
        <source>Video preview</source>
        <translation>視訊預覽</translation>
    </message>
    <message>
        <source>Video Size:</source>
        <translation>視訊尺寸：</translation>
    </message>
    <message>
        <source>Frame Duration:</source>
        <translation>影格速率：</translation>
    </message>
    <message>
        <source>Color Space:</source>
        <translation>色彩空間：</translation>
    </message>
    <message>
        <source>H.264 Encoder:</source>
        <translation>H.264 編碼器：</translation>
    </message>
    <message>
        <source>H.264 Profile:</source>
        <translation>H.264 設定檔：</translation>
    </message>
    <message>
        <source>H.264 Quality:</source>
        <translation>H.264 品質：</translation>
    </message>
    <message>
        <source>H.264 Mode:</source>
        <translation>H.264 模式：</translation>
    </message>
    <message>
        <source>H.264 Bitrate:</source>
        <translation>H.264 位元速率：</translation>
    </message>
    <message>
        <source>Key Frame:</source>
        <translation>關鍵影格間隔：</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>視訊</translation>
    </message>
    <message>
        <source>Monitor audio device.</source>
        <translation>監聽音訊裝置。</translation>
    </message>
    <message>
        <source>Audio Bitrate:</source>
        <translation>音訊位元速率：</translation>
    </message>
    <message>
        <source>Encoder Quality:</source>
        <translation>編碼品質：</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音訊</translation>
    </message>
    <message>
        <source>Allow to record video and audio streams to mp4 file.</source>
        <translation>允許將視訊和音訊串流錄製為 MP4 檔案。</translation>
    </message>
    <message>
        <source>Change storage path</source>
        <translation>變更儲存路徑</translation>
    </message>
    <message>
        <source>Storage Path</source>
        <translation>儲存路徑</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>路徑：</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>錄製</translation>
    </message>
    <message>
        <source>Allow to push video and audio streams to the RTMP server.</source>
        <translation>允許將視訊和音訊串流推送到 RTMP 伺服器。</translation>
    </message>
    <message>
        <source>Test Connect</source>
        <translation>測試連線</translation>
    </message>
    <message>
        <source>Rtmp URL:</source>
        <translation>RTMP 位址：</translation>
    </message>
    <message>
        <source>RTMP Protocol</source>
        <translation>RTMP 協定</translation>
    </message>
    <message>
        <source>High Quality</source>
        <translation>高品質</translation>
    </message>
    <message>
        <source>Balanced</source>
        <translation>平衡</translation>
    </message>
    <message>
        <source>Best Speed</source>
        <translation>最快速度</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>一般</translation>
    </message>
    <message>
        <source>Low Latency</source>
        <translation>低延遲</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>儲存</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>資料夾不存在</translation>
    </message>
    <message>
        <source>the folder cannot be written</source>
        <translation>資料夾無法寫入</translation>
    </message>
    <message>
        <source>Disk free space: </source>
        <translation>磁碟可用空間：</translation>
    </message>
    <message>
        <source>Test successful!</source>
        <translation>測試成功！</translation>
    </message>
    <message>
        <source>Test fail!</source>
        <translation>測試失敗！</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>軟體</translation>
    </message>
    <message>
        <source>Hardware(Intel)</source>
        <translation>硬體(Intel)</translation>
    </message>
    <message>
        <source>Hardware(NVIDIA)</source>
        <translation>硬體(NVIDIA)</translation>
    </message>
    <message>
        <source>Capture video fail !</source>
        <translation>視訊擷取失敗！</translation>
    </message>
    <message>
        <source>Software encoder does not support 4K video!</source>
        <translation>軟體編碼器不支援 4K 視訊！</translation>
    </message>
    <message>
        <source>Software encoder does not support 4K video!
Please select smaller video size first!</source>
        <translation>軟體編碼器不支援 4K 視訊！
請先選擇較小的視訊尺寸！</translation>
    </message>
</context>
<context>
    <name>VQTabWnd</name>
    <message>
        <source>Capture</source>
        <translation>擷取</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>播放</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>設定</translation>
    </message>
</context>
</TS>
