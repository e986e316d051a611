<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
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
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>OpenFile</name>
    <message>
        <source>No program to open &quot;%1&quot; was found.</source>
        <translation>找不到可以打开“%1”的程序。</translation>
    </message>
</context>
<context>
    <name>PinDialog</name>
    <message>
        <source>RGB 24-bit</source>
        <translation>RGB 24 位</translation>
    </message>
    <message>
        <source>RGB 32-bit</source>
        <translation>RGB 32 位</translation>
    </message>
    <message>
        <source>%1 frames per second</source>
        <translation>每秒 %1 帧</translation>
    </message>
    <message>
        <source>Capture Format</source>
        <translation>采集格式</translation>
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
        <translation>帧率(&amp;F):</translation>
    </message>
    <message>
        <source>The device offers no format.</source>
        <translation>该设备未提供任何格式。</translation>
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
        <translation>对比度</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>色调</translation>
    </message>
    <message>
        <source>Saturation</source>
        <translation>饱和度</translation>
    </message>
    <message>
        <source>Sharpness</source>
        <translation>锐度</translation>
    </message>
    <message>
        <source>Gamma</source>
        <translation>伽玛</translation>
    </message>
    <message>
        <source>White balance</source>
        <translation>白平衡</translation>
    </message>
    <message>
        <source>Backlight compensation</source>
        <translation>背光补偿</translation>
    </message>
    <message>
        <source>Gain</source>
        <translation>增益</translation>
    </message>
    <message>
        <source>Control %1</source>
        <translation>调节项 %1</translation>
    </message>
    <message>
        <source>Video Properties</source>
        <translation>视频属性</translation>
    </message>
    <message>
        <source>Automatic</source>
        <translation>自动</translation>
    </message>
    <message>
        <source>This device has no picture controls.</source>
        <translation>该设备没有图像调节项。</translation>
    </message>
    <message>
        <source>&amp;Default</source>
        <translation>默认值(&amp;D)</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Name</source>
        <translation>名称</translation>
    </message>
    <message>
        <source>Datetime</source>
        <translation>日期时间</translation>
    </message>
    <message>
        <source>Size</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>Length</source>
        <translation>时长</translation>
    </message>
    <message>
        <source>RTMP URL is invalid!</source>
        <translation>RTMP 地址无效！</translation>
    </message>
</context>
<context>
    <name>RecordBoxes</name>
    <message>
        <source>Disk space is not enough.</source>
        <translation>磁盘空间不足。</translation>
    </message>
    <message>
        <source>Folder not exists.
Please reset saving path!</source>
        <translation>文件夹不存在。
请重新设置保存路径！</translation>
    </message>
    <message>
        <source>Start failed!</source>
        <translation>启动失败！</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation>磁盘空间不足，无法完成 MP4 文件。
删除一些其他文件后重试吗？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation>快照创建失败！
磁盘空间不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation>快照创建失败！
文件夹不存在。
请重新设置保存路径！</translation>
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
        <translation>正在推流（不录制文件）。</translation>
    </message>
    <message>
        <source>Recording to %1</source>
        <translation>正在录制到 %1</translation>
    </message>
    <message>
        <source>Stop with Ctrl+C, or from another terminal with: %1 -send-stop</source>
        <translation>按 Ctrl+C 停止，或在另一个终端中运行：%1 -send-stop</translation>
    </message>
    <message>
        <source>Recording finished: %1</source>
        <translation>录制完成：%1</translation>
    </message>
    <message>
        <source>Can&apos;t find device!</source>
        <translation>找不到设备！</translation>
    </message>
    <message>
        <source>Nothing is recording: recording to a file and RTMP are both off, or the recording could not start.</source>
        <translation>没有在录制：录制到文件和 RTMP 均已关闭，或录制无法开始。</translation>
    </message>
    <message>
        <source>The settings file &quot;%1&quot; is not a file Kestrium can use, and was left as it is. Kestrium runs on the default settings and keeps changes only until it ends.</source>
        <translation>设置文件“%1”不是 Kestrium 可以使用的文件，已保持原样。Kestrium 使用默认设置运行，所做的更改只保留到程序结束。</translation>
    </message>
    <message>
        <source>Recording failed: %1 could not be finished; it was repaired.</source>
        <translation>录制失败：%1 无法正常完成，已修复。</translation>
    </message>
    <message>
        <source>Recording failed: %1 could not be finished; it is kept with its journal and will be repaired at the next start.</source>
        <translation>录制失败：%1 无法正常完成，已连同其日志文件保留，将在下次启动时修复。</translation>
    </message>
    <message>
        <source>Recording failed: the folder of %1 was removed during the recording; the recording is lost.</source>
        <translation>录制失败：%1 所在的文件夹在录制期间被删除，录制内容已丢失。</translation>
    </message>
    <message>
        <source>Recording stopped before anything was written: no file %1.</source>
        <translation>录制在写入任何内容之前已停止：未生成文件 %1。</translation>
    </message>
    <message>
        <source>Finishing the repair of the unfinished recording %1; Kestrium ends when it is done.</source>
        <translation>正在完成未完成录制文件 %1 的修复；修复完成后 Kestrium 将退出。</translation>
    </message>
    <message>
        <source>Recording failed: %1 was removed during the recording; the recording is lost.</source>
        <translation>录制失败：%1 在录制期间被删除，录制内容已丢失。</translation>
    </message>
    <message>
        <source>No sound is recorded: no audio input is chosen. Choose one on the Capture tab, or set AudioIndex=N (the Nth audio input, 1 for the first) in the [General] section of %1.</source>
        <translation>未录制声音：未选择音频输入。请在“采集”选项卡中选择一个，或在 %1 的 [General] 节中设置 AudioIndex=N（第 N 个音频输入，1 为第一个）。</translation>
    </message>
</context>
<context>
    <name>VQFrame</name>
    <message>
        <source>Ready</source>
        <translation>就绪</translation>
    </message>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>Ctrl+R</source>
        <translation>Ctrl+R</translation>
    </message>
    <message>
        <source>Record to a file or push video and audio streams</source>
        <translation>录制到文件或推送视频和音频流</translation>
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
        <translation>停止录制和推流</translation>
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
        <translation>退出(&amp;X)</translation>
    </message>
    <message>
        <source>Ctrl+X</source>
        <translation>Ctrl+X</translation>
    </message>
    <message>
        <source>Exit the application</source>
        <translation>退出应用程序</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>关于(&amp;A)...</translation>
    </message>
    <message>
        <source>Show the application&apos;s About box</source>
        <translation>显示应用程序的“关于”对话框</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>文件(&amp;F)</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>帮助(&amp;H)</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>System performance is insufficient.Encoded video cannot be played normally.</source>
        <translation>系统性能不足，编码的视频无法正常播放。</translation>
    </message>
    <message>
        <source>Frame rate: %1 FPS, bitrate: %2</source>
        <translation>帧率：%1 FPS，码率：%2</translation>
    </message>
    <message>
        <source>Recording, size: %1, disk: %2</source>
        <translation>正在录制，大小：%1，磁盘：%2</translation>
    </message>
    <message>
        <source>!!! Disk space is not enough !!!</source>
        <translation>!!! 磁盘空间不足 !!!</translation>
    </message>
    <message>
        <source>Disk space is not enough. 
Recording has been stopped.</source>
        <translation>磁盘空间不足。
录制已停止。</translation>
    </message>
    <message>
        <source>RTMP disconnected</source>
        <translation>RTMP 已断开</translation>
    </message>
    <message>
        <source>RTMP connecting</source>
        <translation>RTMP 正在连接</translation>
    </message>
    <message>
        <source>RTMP publishing</source>
        <translation>RTMP 正在推流</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation type="vanished">磁盘空间不足，无法完成 MP4 文件。
删除一些其他文件后重试吗？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation type="vanished">快照创建失败！
磁盘空间不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation type="vanished">快照创建失败！
文件夹不存在。
请重新设置保存路径！</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>Encode fail ! Recording/streaming has been stopped !
</source>
        <translation>编码失败！录制/推流已停止！
</translation>
    </message>
    <message>
        <source>Write file fail ! Recording has been stopped !
</source>
        <translation>写入文件失败！录制已停止！
</translation>
    </message>
    <message>
        <source>File does not exist</source>
        <translation>文件不存在</translation>
    </message>
    <message>
        <source>Recording</source>
        <translation>正在录制</translation>
    </message>
    <message>
        <source>Stop record, make video file: %1, file size: %2.</source>
        <translation>录制已停止，生成视频文件：%1，文件大小：%2。</translation>
    </message>
    <message>
        <source>Snapshot ok, make image file: %1.</source>
        <translation>快照成功，生成图像文件：%1。</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording and streaming?</source>
        <translation>正在录制和推流，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on recording?</source>
        <translation>正在录制，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application on streaming?</source>
        <translation>正在推流，确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>Do you confirm to close application?</source>
        <translation>确定要关闭应用程序吗？</translation>
    </message>
    <message>
        <source>The video file %1 could not be finished and was repaired.</source>
        <translation>视频文件 %1 无法正常完成，已修复。</translation>
    </message>
    <message>
        <source>The video file %1 could not be finished: it is kept with its journal and will be repaired at the next start.</source>
        <translation>视频文件 %1 无法正常完成：已连同其日志文件保留，将在下次启动时修复。</translation>
    </message>
    <message>
        <source>The folder of the video file %1 was removed during the recording: the recording is lost.</source>
        <translation>视频文件 %1 所在的文件夹在录制期间被删除：录制内容已丢失。</translation>
    </message>
    <message>
        <source>Unfinished recordings repaired: %1.</source>
        <translation>已修复未完成的录制文件：%1。</translation>
    </message>
    <message>
        <source>Unfinished recordings that could not be repaired: %1.</source>
        <translation>无法修复的未完成录制文件：%1。</translation>
    </message>
    <message>
        <source>The video file %1 was removed during the recording: the recording is lost.</source>
        <translation>视频文件 %1 在录制期间被删除：录制内容已丢失。</translation>
    </message>
</context>
<context>
    <name>VQTabCapture</name>
    <message>
        <source>Open video device fail !</source>
        <translation>打开视频设备失败！</translation>
    </message>
    <message>
        <source>Open audio device fail !</source>
        <translation>打开音频设备失败！</translation>
    </message>
    <message>
        <source>Video Device:</source>
        <translation>视频设备：</translation>
    </message>
    <message>
        <source>Audio Device:</source>
        <translation>音频设备：</translation>
    </message>
    <message>
        <source>System is unsupported!</source>
        <translation>不支持此系统！</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>开始</translation>
    </message>
    <message>
        <source>Start record or push video and audio streams</source>
        <translation>开始录像或推送音视频流</translation>
    </message>
    <message>
        <source>Stop</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>Stop record or push</source>
        <translation>停止录像或推送</translation>
    </message>
    <message>
        <source>Create snapshot</source>
        <translation>创建快照</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
    <message>
        <source>Show full Screen</source>
        <translation>全屏显示</translation>
    </message>
    <message>
        <source>Property</source>
        <translation>属性</translation>
    </message>
    <message>
        <source>(Not select audio device)</source>
        <translation>（未选择音频设备）</translation>
    </message>
    <message>
        <source>Disk space is not enough to complete mp4 file.
Delete some other files and retry?
</source>
        <translation type="vanished">磁盘空间不足，无法完成 MP4 文件。
删除一些其他文件后重试吗？
</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Disk space is not enough.</source>
        <translation type="vanished">快照创建失败！
磁盘空间不足。</translation>
    </message>
    <message>
        <source>Create snapshot fail!
Folder not exists.
Please reset saving path!</source>
        <translation type="vanished">快照创建失败！
文件夹不存在。
请重新设置保存路径！</translation>
    </message>
</context>
<context>
    <name>VQTabPlayback</name>
    <message>
        <source>Recordings and snapshots will be listed here.</source>
        <translation type="vanished">录像和快照将在此列出。</translation>
    </message>
    <message>
        <source>Folder</source>
        <translation>文件夹</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>录像</translation>
    </message>
    <message>
        <source>Snapshot</source>
        <translation>快照</translation>
    </message>
    <message>
        <source>Open File</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Remove File</source>
        <translation>删除文件</translation>
    </message>
    <message>
        <source>Clear Directory</source>
        <translation>清空文件夹</translation>
    </message>
    <message>
        <source>&amp;Open...</source>
        <translation>打开(&amp;O)...</translation>
    </message>
    <message>
        <source>Open selected file</source>
        <translation>打开选中的文件</translation>
    </message>
    <message>
        <source>Open &amp;Folder...</source>
        <translation>打开文件夹(&amp;F)...</translation>
    </message>
    <message>
        <source>Open selected file&apos;s folder</source>
        <translation>打开选中文件所在的文件夹</translation>
    </message>
    <message>
        <source>&amp;Delete</source>
        <translation>删除(&amp;D)</translation>
    </message>
    <message>
        <source>Delete selected file</source>
        <translation>删除选中的文件</translation>
    </message>
    <message>
        <source>The recording in progress was not deleted.</source>
        <translation>正在录制的文件未被删除。</translation>
    </message>
    <message>
        <source>Do you confirm to delete the selected files?</source>
        <translation>确定要删除选中的文件吗？</translation>
    </message>
    <message>
        <source>Do you confirm to delete all files?</source>
        <translation>确定要删除所有文件吗？</translation>
    </message>
</context>
<context>
    <name>VQTabSetting</name>
    <message>
        <source>Capture format, encoder, storage folder and streaming settings will be chosen here.</source>
        <translation type="vanished">采集格式、编码器、存储文件夹和推流设置将在此选择。</translation>
    </message>
    <message>
        <source>Video preview</source>
        <translation>视频预览</translation>
    </message>
    <message>
        <source>Video Size:</source>
        <translation>视频尺寸：</translation>
    </message>
    <message>
        <source>Frame Duration:</source>
        <translation>帧率：</translation>
    </message>
    <message>
        <source>Color Space:</source>
        <translation>色彩空间：</translation>
    </message>
    <message>
        <source>H.264 Encoder:</source>
        <translation>H.264 编码器：</translation>
    </message>
    <message>
        <source>H.264 Profile:</source>
        <translation>H.264 档次：</translation>
    </message>
    <message>
        <source>H.264 Quality:</source>
        <translation>H.264 质量：</translation>
    </message>
    <message>
        <source>H.264 Mode:</source>
        <translation>H.264 模式：</translation>
    </message>
    <message>
        <source>H.264 Bitrate:</source>
        <translation>H.264 码率：</translation>
    </message>
    <message>
        <source>Key Frame:</source>
        <translation>关键帧间隔：</translation>
    </message>
    <message>
        <source>Video</source>
        <translation>视频</translation>
    </message>
    <message>
        <source>Monitor audio device.</source>
        <translation>监听音频设备。</translation>
    </message>
    <message>
        <source>Audio Bitrate:</source>
        <translation>音频码率：</translation>
    </message>
    <message>
        <source>Encoder Quality:</source>
        <translation>编码质量：</translation>
    </message>
    <message>
        <source>Audio</source>
        <translation>音频</translation>
    </message>
    <message>
        <source>Allow to record video and audio streams to mp4 file.</source>
        <translation>允许将视频和音频流录制为 MP4 文件。</translation>
    </message>
    <message>
        <source>Change storage path</source>
        <translation>更改存储路径</translation>
    </message>
    <message>
        <source>Storage Path</source>
        <translation>存储路径</translation>
    </message>
    <message>
        <source>Path:</source>
        <translation>路径：</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录制</translation>
    </message>
    <message>
        <source>Allow to push video and audio streams to the RTMP server.</source>
        <translation>允许将视频和音频流推送到 RTMP 服务器。</translation>
    </message>
    <message>
        <source>Test Connect</source>
        <translation>测试连接</translation>
    </message>
    <message>
        <source>Rtmp URL:</source>
        <translation>RTMP 地址：</translation>
    </message>
    <message>
        <source>RTMP Protocol</source>
        <translation>RTMP 协议</translation>
    </message>
    <message>
        <source>High Quality</source>
        <translation>高质量</translation>
    </message>
    <message>
        <source>Balanced</source>
        <translation>均衡</translation>
    </message>
    <message>
        <source>Best Speed</source>
        <translation>最快速度</translation>
    </message>
    <message>
        <source>Normal</source>
        <translation>普通</translation>
    </message>
    <message>
        <source>Low Latency</source>
        <translation>低延迟</translation>
    </message>
    <message>
        <source>Storage</source>
        <translation>存储</translation>
    </message>
    <message>
        <source>the folder does not exist</source>
        <translation>文件夹不存在</translation>
    </message>
    <message>
        <source>the folder cannot be written</source>
        <translation>文件夹不可写入</translation>
    </message>
    <message>
        <source>Disk free space: </source>
        <translation>磁盘可用空间：</translation>
    </message>
    <message>
        <source>Test successful!</source>
        <translation>测试成功！</translation>
    </message>
    <message>
        <source>Test fail!</source>
        <translation>测试失败！</translation>
    </message>
    <message>
        <source>Software</source>
        <translation>软件</translation>
    </message>
    <message>
        <source>Hardware(Intel)</source>
        <translation>硬件(Intel)</translation>
    </message>
    <message>
        <source>Hardware(NVIDIA)</source>
        <translation>硬件(NVIDIA)</translation>
    </message>
    <message>
        <source>Capture video fail !</source>
        <translation>视频采集失败！</translation>
    </message>
    <message>
        <source>Software encoder does not support 4K video!</source>
        <translation>软件编码器不支持 4K 视频！</translation>
    </message>
    <message>
        <source>Software encoder does not support 4K video!
Please select smaller video size first!</source>
        <translation>软件编码器不支持 4K 视频！
请先选择较小的视频尺寸！</translation>
    </message>
</context>
<context>
    <name>VQTabWnd</name>
    <message>
        <source>Capture</source>
        <translation>采集</translation>
    </message>
    <message>
        <source>Playback</source>
        <translation>回放</translation>
    </message>
    <message>
        <source>Settings</source>
        <translation>设置</translation>
    </message>
</context>
</TS>
