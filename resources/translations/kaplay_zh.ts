<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="zh_CN">
<context>
    <name>About</name>
    <message>
        <source>Kavo</source>
        <translation>Kavo</translation>
    </message>
    <message>
        <source>All rights reserved.</source>
        <translation>版权所有。</translation>
    </message>
</context>
<context>
    <name>BottomBar</name>
    <message>
        <source>General</source>
        <translation>常规</translation>
    </message>
    <message>
        <source>Curved</source>
        <translation>曲面</translation>
    </message>
    <message>
        <source>Fisheye</source>
        <translation>鱼眼</translation>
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
        <translation>暂停</translation>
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
        <translation>导出</translation>
    </message>
    <message>
        <source>Exit fullscreen</source>
        <translation>退出全屏</translation>
    </message>
    <message>
        <source>Fullscreen</source>
        <translation>全屏</translation>
    </message>
</context>
<context>
    <name>BufferDialog</name>
    <message>
        <source>BufferDialog</source>
        <translation>缓冲</translation>
    </message>
</context>
<context>
    <name>DecodeDialog</name>
    <message>
        <source>DecodeDialog</source>
        <translation>解码</translation>
    </message>
    <message>
        <source>GPU:</source>
        <translation>显卡：</translation>
    </message>
    <message>
        <source>CPU:</source>
        <translation>处理器：</translation>
    </message>
    <message>
        <source>Graphics Driver Vision:</source>
        <translation>显卡驱动版本：</translation>
    </message>
    <message>
        <source>Decoding Type:</source>
        <translation>解码方式：</translation>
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
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Decode</source>
        <translation>解码设置</translation>
    </message>
    <message>
        <source>Initialize GPU failed! Please check your graphics card or update your graphics card's driver.</source>
        <translation>显卡初始化失败！请检查显卡或更新显卡驱动程序。</translation>
    </message>
</context>
<context>
    <name>ExportDialog</name>
    <message>
        <source>Export option</source>
        <translation>导出选项</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Resolution</source>
        <translation>分辨率</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
    </message>
    <message>
        <source>Exp Path</source>
        <translation>导出路径</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Bitrate</source>
        <translation>码率</translation>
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
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>has been exported successfully! Please check</source>
        <translation>已成功导出！请查看</translation>
    </message>
    <message>
        <source>Please select the folder to save the result</source>
        <translation>请选择保存结果的文件夹</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Exporting now, closing will stop the export.</source>
        <translation>正在导出，关闭将停止导出。</translation>
    </message>
    <message>
        <source>The save path is empty, exporting aborted!</source>
        <translation>保存路径为空，导出已取消！</translation>
    </message>
    <message>
        <source>%1 file already exists, to replace it?</source>
        <translation>%1 文件已存在，是否替换？</translation>
    </message>
    <message>
        <source>The export cannot replace the file it is made from. Please choose another path.</source>
        <translation>导出文件不能替换它的源文件，请选择其他路径。</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>提示</translation>
    </message>
    <message>
        <source>is exporting</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>Hide</source>
        <translation>隐藏</translation>
    </message>
    <message>
        <source>This source is %1 pixels wide; an export must be at least %2 wide.</source>
        <translation>此源文件宽 %1 像素；导出宽度至少须为 %2。</translation>
    </message>
    <message>
        <source>The width must be at least %1.</source>
        <translation>宽度至少须为 %1。</translation>
    </message>
    <message>
        <source>The width can be at most %1, the source's own width.</source>
        <translation>宽度最多为 %1，即源文件本身的宽度。</translation>
    </message>
    <message>
        <source>The width can be at most %1, the widest this computer can draw.</source>
        <translation>宽度最多为 %1，即本机能绘制的最大宽度。</translation>
    </message>
    <message>
        <source>A video's width must be a multiple of 4.</source>
        <translation>视频宽度必须是 4 的倍数。</translation>
    </message>
    <message>
        <source>The width must be an even number.</source>
        <translation>宽度必须是偶数。</translation>
    </message>
</context>
<context>
    <name>FileInformation</name>
    <message>
        <source>Duration:</source>
        <translation>时长：</translation>
    </message>
    <message>
        <source>Resolution:</source>
        <translation>分辨率：</translation>
    </message>
    <message>
        <source>Width Pixels:</source>
        <translation>宽度像素：</translation>
    </message>
    <message>
        <source>Height Pixels:</source>
        <translation>高度像素：</translation>
    </message>
    <message>
        <source>Video Bitrate:</source>
        <translation>视频码率：</translation>
    </message>
    <message>
        <source>Frame Rate:</source>
        <translation>帧率：</translation>
    </message>
    <message>
        <source>Encoding Format:</source>
        <translation>编码格式：</translation>
    </message>
    <message>
        <source>Audio Bitrate:</source>
        <translation>音频码率：</translation>
    </message>
    <message>
        <source>Channel:</source>
        <translation>声道：</translation>
    </message>
    <message>
        <source>Voice Sample Rate:</source>
        <translation>音频采样率：</translation>
    </message>
    <message>
        <source>File Name:</source>
        <translation>文件名：</translation>
    </message>
    <message>
        <source>File Type:</source>
        <translation>文件类型：</translation>
    </message>
    <message>
        <source>File Size:</source>
        <translation>文件大小：</translation>
    </message>
    <message>
        <source>Location:</source>
        <translation>位置：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Bit Depth:</source>
        <translation>位深度：</translation>
    </message>
    <message>
        <source>Identification:</source>
        <translation>标识：</translation>
    </message>
    <message>
        <source>Network media files</source>
        <translation>网络媒体文件</translation>
    </message>
    <message>
        <source>format file</source>
        <translation>格式文件</translation>
    </message>
</context>
<context>
    <name>LanguageDialog</name>
    <message>
        <source>LanguageDialog</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>Set the language to:</source>
        <translation>界面语言：</translation>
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
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Language Settings</source>
        <translation>语言设置</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>Drag the panoramic here or select </source>
        <translation>将全景文件拖到这里，或者 </translation>
    </message>
    <message>
        <source>Drag the panoramic here or select</source>
        <translation>将全景文件拖到这里，或者</translation>
    </message>
    <message>
        <source>Language</source>
        <translation>语言</translation>
    </message>
    <message>
        <source>File format not supported!</source>
        <translation>不支持此文件格式！</translation>
    </message>
    <message>
        <source>This file does not exist!</source>
        <translation>此文件不存在！</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>Please enter the correct url.</source>
        <translation>请输入正确的地址。</translation>
    </message>
    <message>
        <source>Play failed! Cannot read media data from RTMP/FLV/HLS url.</source>
        <translation>播放失败！无法从 RTMP/FLV/HLS 地址读取媒体数据。</translation>
    </message>
    <message>
        <source>Play failed! Please check the format of the video or image.</source>
        <translation>播放失败！请检查视频或图片的格式。</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Confirm</source>
        <translation>确认</translation>
    </message>
    <message>
        <source>Are you sure you want to switch languages? If confirm, please restart KavoPlay to make language setting effective. </source>
        <translation>确定要切换语言吗？确认后请重新启动 KavoPlay 使语言设置生效。 </translation>
    </message>
    <message>
        <source>A software update is available. Proceed to download the update?</source>
        <translation>有新版本可用，是否下载更新？</translation>
    </message>
    <message>
        <source>Exporting now, closing KavoPlay will stop the export.</source>
        <translation>正在导出，关闭 KavoPlay 将停止导出。</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>关闭</translation>
    </message>
    <message>
        <source>Export failed!</source>
        <translation>导出失败！</translation>
    </message>
    <message>
        <source>is exporting</source>
        <translation>正在导出</translation>
    </message>
    <message>
        <source>Result save to</source>
        <translation>结果保存到</translation>
    </message>
    <message>
        <source>Save failed!</source>
        <translation>保存失败！</translation>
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
        <translation>文件信息</translation>
    </message>
    <message>
        <source>Projection cycle:</source>
        <translation>投影轮换：</translation>
    </message>
    <message>
        <source>Auto rotation:</source>
        <translation>自动旋转：</translation>
    </message>
    <message>
        <source>Default</source>
        <translation>默认</translation>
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
        <translation>媒体地址：</translation>
    </message>
    <message>
        <source>Save stream media data to local disk</source>
        <translation>将流媒体数据保存到本地磁盘</translation>
    </message>
    <message>
        <source>Browse</source>
        <translation>浏览</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Open media from URL</source>
        <translation>打开网络媒体</translation>
    </message>
    <message>
        <source>Please select a file to save the result</source>
        <translation>请选择保存结果的文件</translation>
    </message>
</context>
<context>
    <name>PlaySetDialog</name>
    <message>
        <source>PlaySetDialog</source>
        <translation>播放设置</translation>
    </message>
    <message>
        <source>Automatic rotation:</source>
        <translation>自动旋转：</translation>
    </message>
    <message>
        <source>Automatic switching mode:</source>
        <translation>自动切换模式：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放设置</translation>
    </message>
</context>
<context>
    <name>Play_List</name>
    <message>
        <source>Play_List</source>
        <translation>播放列表</translation>
    </message>
    <message>
        <source>Play List</source>
        <translation>播放列表</translation>
    </message>
    <message>
        <source>This file does not exist any more, it will be removed from the play list.</source>
        <translation>此文件已不存在，将从播放列表中移除。</translation>
    </message>
    <message>
        <source>Failed to create play list file. Please check that you have the required access rights.</source>
        <translation>无法创建播放列表文件，请检查是否有相应的访问权限。</translation>
    </message>
    <message>
        <source>Failed to open play list file. Please check that you have the required access rights.</source>
        <translation>无法打开播放列表文件，请检查是否有相应的访问权限。</translation>
    </message>
    <message>
        <source>Failed to create play list file. There is not enough space on the disk.</source>
        <translation>无法创建播放列表文件，磁盘空间不足。</translation>
    </message>
    <message>
        <source>Failed to open play list file. There is not enough space on the disk.</source>
        <translation>无法打开播放列表文件，磁盘空间不足。</translation>
    </message>
    <message>
        <source>Failed to write play list file. Please check that you have the required access rights.</source>
        <translation>无法写入播放列表文件，请检查是否有相应的访问权限。</translation>
    </message>
    <message>
        <source>Failed to write play list file. There is not enough space on the disk.</source>
        <translation>无法写入播放列表文件，磁盘空间不足。</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Failed to create configuration file folder. Please check that you have the required access rights.
KavoPlay will shut down.</source>
        <translation>无法创建配置文件夹，请检查是否有相应的访问权限。
KavoPlay 即将关闭。</translation>
    </message>
    <message>
        <source>Failed to create configuration file folder. There is not enough space on the disk.
KavoPlay will shut down.</source>
        <translation>无法创建配置文件夹，磁盘空间不足。
KavoPlay 即将关闭。</translation>
    </message>
    <message>
        <source>Failed to create configuration file. Please check that you have the required access rights.
KavoPlay will shut down.</source>
        <translation>无法创建配置文件，请检查是否有相应的访问权限。
KavoPlay 即将关闭。</translation>
    </message>
    <message>
        <source>Failed to create configuration file. There is not enough space on the disk.
KavoPlay will shut down.</source>
        <translation>无法创建配置文件，磁盘空间不足。
KavoPlay 即将关闭。</translation>
    </message>
</context>
<context>
    <name>SkipFrameConfigDlg</name>
    <message>
        <source>SkipFrameConfigDlg</source>
        <translation>播放设置</translation>
    </message>
    <message>
        <source>Priority smooth playback</source>
        <translation>流畅播放优先</translation>
    </message>
    <message>
        <source>Frame skip is allowed when decode ability is insufficient.</source>
        <translation>解码能力不足时允许跳帧。</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放设置</translation>
    </message>
</context>
<context>
    <name>SliderTime</name>
    <message>
        <source>SliderTime</source>
        <translation>时间</translation>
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
        <translation>任务</translation>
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
        <translation>流畅播放</translation>
    </message>
    <message>
        <source>Playback is not smooth, open</source>
        <translation>播放不流畅，开启</translation>
    </message>
    <message>
        <source>Smooth playback opened.</source>
        <translation>已开启流畅播放。</translation>
    </message>
</context>
<context>
    <name>TitleBar</name>
    <message>
        <source>Feedback</source>
        <translation>意见反馈</translation>
    </message>
    <message>
        <source>About</source>
        <translation>关于</translation>
    </message>
    <message>
        <source>FAQ</source>
        <translation>常见问题</translation>
    </message>
    <message>
        <source>Open file</source>
        <translation>打开文件</translation>
    </message>
    <message>
        <source>Export</source>
        <translation>导出</translation>
    </message>
    <message>
        <source>Open Media from URL</source>
        <translation>打开网络媒体</translation>
    </message>
    <message>
        <source>Output to VIVE</source>
        <translation>输出到 VIVE</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>退出</translation>
    </message>
    <message>
        <source>Record</source>
        <translation>录制</translation>
    </message>
    <message>
        <source>Capture</source>
        <translation>截图</translation>
    </message>
    <message>
        <source>File information</source>
        <translation>文件信息</translation>
    </message>
    <message>
        <source>Decode</source>
        <translation>解码设置</translation>
    </message>
    <message>
        <source>Play Set</source>
        <translation>播放设置</translation>
    </message>
    <message>
        <source>Stop output to VIVE</source>
        <translation>停止输出到 VIVE</translation>
    </message>
</context>
<context>
    <name>VideoTypeDlg</name>
    <message>
        <source>Dialog</source>
        <translation>对话框</translation>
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
        <translation>静音</translation>
    </message>
    <message>
        <source>Unmute</source>
        <translation>取消静音</translation>
    </message>
</context>
<context>
    <name>about</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
</context>
<context>
    <name>bottom_bar</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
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
        <translation>截图</translation>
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
        <translation>导出</translation>
    </message>
    <message>
        <source>Full Screen</source>
        <translation>全屏</translation>
    </message>
</context>
<context>
    <name>feedback</name>
    <message>
        <source>OK</source>
        <translation>确定</translation>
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
        <translation>窗体</translation>
    </message>
    <message>
        <source>File</source>
        <translation>文件</translation>
    </message>
    <message>
        <source>Tool</source>
        <translation>工具</translation>
    </message>
    <message>
        <source>Set</source>
        <translation>设置</translation>
    </message>
    <message>
        <source>Help</source>
        <translation>帮助</translation>
    </message>
</context>
<context>
    <name>type_bar</name>
    <message>
        <source>Form</source>
        <translation>窗体</translation>
    </message>
    <message>
        <source>Please choose file type</source>
        <translation>请选择文件类型</translation>
    </message>
</context>
</TS>